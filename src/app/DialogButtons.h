// The OK and Cancel buttons of the program's small dialogs.
#pragma once

class QDialog;
class QDialogButtonBox;
class QPushButton;

namespace corvella {

// "OK" (the default button, accepting) and "Cancel" (rejecting), named
// OkButton and CancelButton, in a button box for the caller to lay out.
QDialogButtonBox* OkCancelButtons(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel);

} // namespace corvella
