#pragma once

#include "reports/PrintRoutines.h"
#include "windows/slips/SlipWindow.h"

class QCheckBox;
class QDateEdit;

// The slip options window: the bundle inputs, the vehicle and the slip date
// for the bulk generation of the current unit and product, and the prints.
class frmSlipOptions : public SlipWindow
{
    Q_OBJECT
public:
    explicit frmSlipOptions(QWidget *parent = nullptr);

protected:
    QWidget *nextAfterMargin() const override;
    QList<QPushButton *> printButtons() const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void Form_Load();
    bool TxVehicleCode_KeyDown(QKeyEvent *event);
    void vehicleLookup();
    void CmGenerateSlip_Click();
    // The prints: each reads the window now and opens its own preview.
    SlipPrintInput printInput() const;
    void CmPrint_Click();
    void CmEnglishSlip_Click();
    void CmTripSheet_Click();
    void CmManifest_Click();

    QLineEdit *TxVehicleCode;
    QLineEdit *TxVehicleName;
    QDateEdit *DTAmendments;
    QCheckBox *ChkBlank;
    QPushButton *CmEnglishSlip;
    QPushButton *CmTripSheet;
    QPushButton *CmManifest;
};
