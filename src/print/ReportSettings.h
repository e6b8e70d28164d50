// What the print dialog keeps between reports, and the rules that prepare
// it before it opens and read the experiment text back when a report is
// printed. Plain data, so the window's dialog and the command line fill the
// same record.
#pragma once

#include <string>
#include <vector>

namespace corvella {

class Workspace;

struct ReportSettings {
    // Sections: the text part ("Method details", "Fit results") and the
    // graph part ("DMSO standard curve", "Result page").
    bool MethodDetailsCheck = false;
    bool FitResultsCheck = false;
    bool DMSOGraphCheck = false;
    bool PrintGraphCheck = false;
    // "Independent scale": each result plot scaled to its own curves.
    bool ScaleCheck = false;
    // Printer options.
    bool ColorCheck = true;
    bool Scale80Button = false; // "80%" (else "100%")
    bool PageNameCheck = true;
    bool PageNumberCheck = true;
    // The experiment text: free lines, of which "Temp:" and "Flow rate:"
    // show and set the run's temperature and flow rate.
    std::string ExperimentText = "Temp: \nFlow rate: ";
};

// Which check boxes the dialog offers, by the state of the analysis.
struct ReportDialogState {
    bool fitResultsEnabled = false; // some flow cell has its Fit, % bound or KinCheck on
    bool dmsoGraphEnabled = false;  // the Dmso stage is on
};

// What happens before the dialog opens: the enabling rules (with the Dmso
// stage off the standard curve is unchecked), and the experiment text's
// "Temp:" and "Flow rate:" lines rewritten with the run's values.
ReportDialogState PrepareReportDialog(const Workspace& ws, ReportSettings& settings);

// Every line containing "Temp:" becomes "Temp: " + the temperature (two
// decimals), every line containing "Flow rate:" becomes "Flow rate: " + the
// flow rate (one decimal), both to four significant digits.
std::string PrefillExperimentText(const std::string& text, double temperature, double flowRate);

// When a report is printed: the text after the first ":" of a "Temp:" line
// is the temperature (20 when it is not a number), of a "Flow rate:" line
// the flow rate (0 when it is not a number). Values without such a line
// are left as they are.
void ReadBackExperimentText(const std::string& text, double& temperature, double& flowRate);

// The report's name: the data file's name without its folder and without
// everything from its first ".", with its first letter in upper case.
std::string ReportName(const std::string& dataFile);

// A number in fixed notation with `decimals` decimals after rounding to
// four significant digits; exponent form from 10000 up.
std::string FixedFourDigits(double value, int decimals);

// The lines of a text, split at LF (a CR before it is dropped).
std::vector<std::string> TextLines(const std::string& text);

} // namespace corvella
