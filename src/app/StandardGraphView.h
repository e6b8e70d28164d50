// The Dmso page's graph of the solvent standards: each flow cell's
// standards and fitted line against the reference responses, with the
// samples' reference responses marked on the bottom axis. The layout and the
// mouse rules are the core's (StandardGraph); this draws them and passes the
// mouse on.
#pragma once

#include <QWidget>

#include "pipeline/StandardGraph.h"

namespace corvella {

class TMainForm;

class StandardGraphView : public QWidget {
    Q_OBJECT
  public:
    StandardGraphView(TMainForm* form, QWidget* parent);
    const StandardGraph& Graph() const { return graph_; }
    // Draws the graph into any canvas of the given size (the report uses it too).
    static void Draw(QPainter& p, StandardGraph& g, Workspace& ws, int width, int height,
                     bool colour);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    TMainForm* form_;
    StandardGraph graph_;
};

} // namespace corvella
