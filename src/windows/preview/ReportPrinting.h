#pragma once

#include "reports/PrintRoutines.h"

#include <functional>

class QWidget;
class frmFlashSlip;

// The window side of every print: runs a print button's routine under the
// busy pointer, then shows its message (focusing the vehicle box when the
// vehicle is missing), or opens a new preview window and starts printing one
// copy there (PrintTask), the windows usable meanwhile.
// The pointer is back to normal before any message. Returns the preview,
// or nullptr when none was opened.
frmFlashSlip *runPrint(const std::function<PrintOutcome()> &routine, QWidget *vehicleBox = nullptr);
frmFlashSlip *presentPrint(const PrintOutcome &outcome, QWidget *vehicleBox = nullptr);
