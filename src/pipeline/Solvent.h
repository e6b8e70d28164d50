// Solvent correction (stage 6): the standard lines fitted per flow cell from
// the solvent standards, the correction of samples and blanks during the
// injection, and the model side of the Dmso page's controls (which reads
// standards from another method file through the pipeline's loader).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Pipeline.h"

namespace corvella {

// The Dmso page's window calls (the standard graph, the standards file
// dialog) are part of the one observer.
using SolventHost = PipelineHost;

// Registers stage 6 with the pipeline. With a host the stage repaints the
// standard graph through it, else through the pipeline's observer.
void InstallSolventStage(Pipeline& p, SolventHost* host = nullptr);

// The stage itself.
StageOutcome Solvent(Pipeline& p, SolventHost* host);

// The model side of the Dmso page. The window passes each control's new
// state and redraws afterwards.
class SolventPage {
  public:
    // Without a host of its own the page talks to the pipeline's observer.
    SolventPage(Pipeline& p, SolventHost* host = nullptr);

    // DMSOGroup clicked: 0 None, 1 Linear fit, 2 Second order polynomial, 3 File.
    void DMSOGroupClick(int mode);
    // The "..." button.
    void DMSOFileButtonClick();
    // The file box was typed into.
    void DMSOFileBoxChange(const std::string& text);
    // The injection end box changed; `typed` when the user typed it.
    void InjEndBoxChange(const std::string& text, bool typed);
    void StartDMSOBoxChange(const std::string& text);
    void StopDMSOBoxChange(const std::string& text);
    // One of the three lines of the input plot was dragged
    // (TimeBox::StartDMSO, StopDMSO or InjEnd).
    void LineDragged(TimeBox box, double time);

    // The file box takes input only in mode File (and is white then).
    bool FileBoxEnabled() const;

  private:
    void SwitchOff();
    Pipeline& p_;
    SolventHost* host_;
};

} // namespace corvella
