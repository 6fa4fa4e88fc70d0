#pragma once

#include "windows/slips/SlipWindow.h"

class QDateEdit;
class QTableWidget;
class QTimeEdit;

// The individual slip window: a list of agents, fetched from the amendments
// or added one by one, for which the individual generation writes slips.
//
// The agent sheet FbSlip counts rows as a spreadsheet does: row 1 is the
// header (the table's header row), agents stand from row 2 on, and the first
// row whose code cell is empty ends the list.
class frmIndividualSlip : public SlipWindow
{
    Q_OBJECT
public:
    explicit frmIndividualSlip(QWidget *parent = nullptr);

    // The agent codes of the run: column 1 from row 2 down to the first
    // empty code cell.
    QStringList agentCodes() const;
    // The text of a sheet cell, 1-based as the sheet counts (row 1: header).
    QString sheetText(int row, int column) const;
    int sheetLastRow() const;

protected:
    QWidget *nextAfterMargin() const override;
    void sessionShown(bool afterRun) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void Form_Load();
    void SetupSlipGrid();
    void clearAgentRows();
    int firstFreeRow();
    void writeAgentRow(int row, const QString &code, const QString &name, const QString &location);

    void TxAgentCode_Change();
    bool TxAgentCode_KeyDown(QKeyEvent *event);
    void agentLookup();
    void addAgent();
    void CmFetch_Click();
    void CmNew_Click();
    void CmGenerateSlip_Click();
    void CmPrint_Click();
    // What the unit and product's slips hold now, beside Generate Slip: a
    // run replaces them all with the listed agents' slips.
    void showSlipSet();

    QDateEdit *DTFetchDate;
    QTimeEdit *DtFetchTime;
    QDateEdit *DTAmendments;
    QLineEdit *TxAgentCode;
    QLabel *LbSerialNo;
    QLineEdit *TxAgentName;
    QLineEdit *TxLocation;
    QTableWidget *FbSlip;
    QPushButton *CmNew;
    QPushButton *CmFetch;
    QLabel *LbSlipSet;
};
