// The Load command's open dialog: its filters and the "Options:"
// panel whose two boxes follow the chosen filter.
#pragma once

#include <QFileDialog>

#include "workspace/Workspace.h"

class QCheckBox;

namespace corvella {

class LoadDialog : public QFileDialog {
    Q_OBJECT
  public:
    // `filterIndex` counts from 1 ("Biosensor files") as the stored index does.
    LoadDialog(QWidget* parent, const QString& initialPath, int filterIndex,
               const LoadOptions& options);
    int FilterIndex() const;
    LoadOptions Options() const;
    QCheckBox* LoadAssociatedCheck() const { return associated_; }
    QCheckBox* ClearMethodCheck() const { return clear_; }
    static const QStringList& Filters();

  private:
    void FollowFilter(const QString& filter);
    QCheckBox* associated_;
    QCheckBox* clear_;
};

} // namespace corvella
