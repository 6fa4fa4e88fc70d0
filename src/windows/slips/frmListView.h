#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

class QLabel;
class QLineEdit;
class QTableWidget;

// Width (in twips; 15 twips make a pixel) and header of one list column.
// A width of 0 hides the column; its cells are still filled and returned.
struct LookupColumn
{
    qint32 width = 0;
    QString header;
};
using LookupColumns = std::array<LookupColumn, 10>;

// The program's pick list. ShowForm runs a query, lists its rows, lets the
// user find a row by the beginning of its name and returns the chosen row's
// first four cells in the Lookup result (Session.h); callers empty what they
// read.
class frmListView : public QDialog
{
    Q_OBJECT
public:
    enum class Outcome {
        Shown, // the list was shown; the Lookup result holds the choice
        Empty, // no rows: nothing shown, the Lookup result unchanged
        Failed // the query failed: the message was shown, the result unchanged
    };

    // Modal. displayFields query columns go into grid columns 1 to
    // displayFields; formWidth in twips.
    static Outcome ShowForm(const QString &helpQry, qint16 displayFields, const QString &helpText, qint32 formWidth,
                            const LookupColumns &columns, QWidget *parent = nullptr);

    // Tests drive the modal list from here: called once the list is shown and
    // filled, inside its modal loop. The hook must close the list.
    static void setShownHook(std::function<void(frmListView &)> hook);

    qint16 searchRow() const { return SearchRow; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    explicit frmListView(QWidget *parent);

    void Form_Load();
    void TxtSearch_Change();
    void GrHelp_RowColChange();
    void acceptSearchRow();
    void acceptCurrentRow();

    // Grid rows as the list counts them: row 0 is the header, data from row 1.
    int gridRowCount() const;
    QString cellText(int gridRow, int column) const;
    void setCurrentGridRow(int gridRow);
    void setTopGridRow(int gridRow);
    void fillLookupFrom(int gridRow);

    QTableWidget *GrHelp;
    QLineEdit *TxtSearch;
    QLabel *LbSearch;
    qint16 SearchRow = 1;
};
