// The Offrate page's Kinetics tab: the kinetic fit's switch and injection
// start per flow cell, the table of the model's constants (rates, KD,
// capacities, half-life, residual SD) per analyte, the fitted model drawn
// over the chosen analyte's sensorgrams with the injection's start and end
// as lines to drag, and the residuals under them.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <vector>

#include "GridView.h"
#include "TMainForm.h"
#include "data/NumberFormat.h"
#include "fit/KineticModel.h"
#include "pipeline/KineticsStage.h"
#include "pipeline/ResultTexts.h"
#include "pipeline/TableText.h"
#include "pipeline/Results.h"
#include "pipeline/SingleCycle.h"
#include "files/KineticMap.h"
#include "plot/KineticMapPlot.h"
#include "plot/TPlot.h"
#include "print/ResultPlots.h"

namespace corvella {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Colours of the measured curves, one per concentration; the model is black.
int CurveColour(size_t i) {
    static constexpr int kColours[] = {2, 3, 8, 5, 9, 10, 7, 13, 14, 11, 6, 15, 12};
    return kColours[i % (sizeof kColours / sizeof kColours[0])];
}

// The design widths of the kinetics table's columns for a model; a column
// grows to its widest text.
std::vector<int> KineticsColumnWidths(KineticModelId model) {
    std::vector<int> widths;
    for (ResultColumn c : KineticsColumns(model)) {
        switch (c) {
        case ResultColumn::Name:
            widths.push_back(90);
            break;
        case ResultColumn::KineticKD:
        case ResultColumn::KineticKD2:
            widths.push_back(100);
            break;
        case ResultColumn::KineticRmax:
        case ResultColumn::KineticRmax2:
        case ResultColumn::KineticHalfLife:
        case ResultColumn::KineticHalfLife2:
            widths.push_back(70);
            break;
        default: // rate constants, residual SD
            widths.push_back(110);
            break;
        }
    }
    return widths;
}

} // namespace

QWidget* TMainForm::BuildKineticsTab(QWidget* parent) {
    auto* tab = new QWidget(parent);
    tab->setObjectName("KineticsTab");
    auto* l = new QVBoxLayout(tab);
    l->setContentsMargins(4, 4, 4, 4);
    // A selector of one group control: its items in the group's order, a
    // choice applied as a click on the group.
    auto choice = [this, tab](const char* name, const QString& label, const QStringList& items) {
        auto* box = new QComboBox(tab);
        box->addItems(items);
        box->setAccessibleName(label);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        const std::string n = name;
        Register(n, box, [this, n, box] {
            const int v = std::atoi(ControlValue(ws_, *FindControl(n)).c_str());
            if (v >= 0 && v < box->count() && box->currentIndex() != v) box->setCurrentIndex(v);
        });
        connect(box, &QComboBox::activated, this, [this, n](int i) { UserApply(n, std::to_string(i)); });
        return Labelled(label, box);
    };
    QStringList models;
    for (const KineticModelInfo& m : KineticModelTable()) models << m.name;
    // Two rows, so that the tab keeps every control in view at the window's
    // smallest size: the fit and its model, then the model's parameter modes.
    auto* row = new QHBoxLayout();
    row->addWidget(Check("KinCheck", "Fit kinetics"));
    row->addWidget(Labelled("Inj start", Edit("InjStartBox", "Inj start", 90)));
    row->addWidget(choice("KinModelGroup", "Model", models));
    row->addStretch();
    l->addLayout(row);
    auto* modes = new QHBoxLayout();
    modes->addWidget(Check("KinLocalCheck", "Local Rmax"));
    modes->addWidget(Check("KinOffsetCheck", "Offset"));
    modes->addWidget(Check("KinDriftCheck", "Drift"));
    modes->addWidget(choice("KinBulkGroup", "Bulk", {"Auto", "None", "Per curve"}));
    modes->addStretch();
    l->addLayout(modes);
    // A single-cycle titration: the injections' starts, then their contact
    // time and concentrations, on two rows no wider than the ones above.
    auto* titration = new QHBoxLayout();
    titration->addWidget(Check("SckCheck", "Single cycle"));
    titration->addWidget(Labelled("Injection starts", Edit("SckStartBox", "Injection starts", 130)));
    titration->addStretch();
    l->addLayout(titration);
    auto* doses = new QHBoxLayout();
    doses->addWidget(Labelled("Contact time", Edit("SckContactBox", "Contact time", 45)));
    doses->addWidget(Labelled("Concentrations", Edit("SckConcBox", "Concentrations", 130)));
    doses->addStretch();
    l->addLayout(doses);
    // What the instrument can measure, for every flow cell: constants
    // outside are flagged in the Quality column.
    auto* ranges = new QHBoxLayout();
    ranges->addWidget(Labelled("ka range (1/Ms)", Edit("KonRangeBox", "ka range", 80)));
    ranges->addWidget(Labelled("kd range (1/s)", Edit("KoffRangeBox", "kd range", 80)));
    ranges->addStretch();
    l->addLayout(ranges);
    auto* model = new GridModel([this]() -> StringGrid& { return kineticsGrid_; }, this);
    kineticsGridView_ = new GridView("KineticsGrid", model, tab);
    kineticsGridView_->setAccessibleName("Kinetic constants");
    kineticsGridView_->setItemDelegate(new ResultCellDelegate(kineticsGridView_));
    kineticsGridView_->SetColumnWidths(KineticsColumnWidths(KineticModelId::OneToOne), scale_);
    kineticsGridView_->SetWidthFollowsColumns(true);
    // A model with a second site has twelve columns: they scroll rather
    // than squeeze the plots beside the table to a sliver.
    kineticsGridView_->SetMaxHintWidth(static_cast<int>(700 * scale_));
    model->SetSelectable([](int, int row) { return row > 0; });
    // The Quality cell lists the intervals and what each flag found; a
    // titration's row tells which of its injections reached steady state.
    model->SetToolTip([this](int col, int row) {
        const KineticRecord* r = KineticRecordOf(ws_, ws_.settings.OffFcTab, row);
        if (!r) return std::string();
        const std::vector<ResultColumn> columns = KineticsColumns(r->fit.model);
        if (col >= 0 && static_cast<size_t>(col) < columns.size() &&
            columns[static_cast<size_t>(col)] == ResultColumn::KineticQuality)
            return KineticQualityTip(*r);
        return TitrationTip(*r);
    });
    // A click on an analyte's row shows its curves.
    kineticsGridView_->onMousePress = [this](QMouseEvent* e) {
        const QModelIndex i = kineticsGridView_->indexAt(e->position().toPoint());
        if (e->button() == Qt::LeftButton && i.isValid() && i.row() > 0 && i.row() != kineticsAnalyte_) {
            kineticsAnalyte_ = i.row();
            Guard([this] { ShowKinetics(); });
        }
        return false;
    };
    // Its popup copies the table, names included, for a spreadsheet.
    kineticsGridView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(kineticsGridView_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        auto* menu = new QMenu(kineticsGridView_);
        menu->setObjectName("TablePopup");
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* copy = menu->addAction("Copy");
        copy->setShortcut(QKeySequence("Ctrl+C"));
        connect(copy, &QAction::triggered, this,
                [this] { QGuiApplication::clipboard()->setText(Q(GridText(kineticsGrid_, 0))); });
        menu->popup(kineticsGridView_->viewport()->mapToGlobal(at));
    });
    l->addWidget(kineticsGridView_, 1);
    return tab;
}

QWidget* TMainForm::BuildKineticsPlots(QWidget* parent) {
    auto* split = new QSplitter(Qt::Vertical, parent);
    split->setObjectName("KinPlotPanel");
    split->setChildrenCollapsible(false);
    auto make = [&](const char* name, const char* accessible) {
        auto* p = new TPlot(split);
        p->setObjectName(name);
        p->setAccessibleName(accessible);
        p->setAccessibleDescription(name);
        p->setContextMenuPolicy(Qt::CustomContextMenu);
        p->SetAllPoints(true);
        WirePlot(p);
        split->addWidget(p);
        return p;
    };
    kinPlot_ = make("KineticsPlot", "Kinetic fit");
    residualPlot_ = make("ResidualPlot", "Residuals");
    // The green line is "Inj start", the blue one "Inj end", as the other
    // pages draw an injection's end.
    kinPlot_->OnStartChange = [this](PlotModel*, double t) { KineticsLineDragged("InjStartBox", t); };
    kinPlot_->OnEndChange = [this](PlotModel*, double t) { KineticsLineDragged("StartOffBox", t); };
    kinProps_ = DefaultResultTimeRecord();
    residualProps_ = DefaultResultTimeRecord();
    residualProps_.yAxisTitle = "Residual";
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    // The split the window file kept waits for the tab's first showing.
    kinSplitter_ = split;
    split->installEventFilter(this);
    return split;
}

QWidget* TMainForm::BuildMapTab(QWidget* parent) {
    auto* tab = new QWidget(parent);
    tab->setObjectName("MapTab");
    auto* l = new QVBoxLayout(tab);
    l->setContentsMargins(4, 4, 4, 4);
    mapSummary_ = new QLabel(tab);
    mapSummary_->setObjectName("KinMapSummary");
    mapSummary_->setWordWrap(true);
    mapSummary_->setFixedWidth(static_cast<int>(190 * scale_));
    l->addWidget(mapSummary_);
    auto* hint = new QLabel("Every flow cell that fits kinetics, one point per analyte: its 95 % "
                            "intervals as bars where they are closed, open where the fit has a "
                            "flag. Click a point to choose its flow cell and analyte for the "
                            "Kinetics tab.",
                            tab);
    hint->setWordWrap(true);
    hint->setFixedWidth(static_cast<int>(190 * scale_));
    l->addWidget(hint);
    l->addStretch();

    mapPlot_ = new KineticMapPlot(offPlotStack_);
    mapPlot_->setObjectName("KinMapPlot");
    mapPlot_->setAccessibleName("Kinetic map");
    mapPlot_->setAccessibleDescription("KinMapPlot");
    mapPlot_->setContextMenuPolicy(Qt::CustomContextMenu);
    WirePlot(mapPlot_);
    mapProps_ = KineticMapPlot::DefaultRecord();
    resultMapProps_ = KineticMapPlot::DefaultRecord();
    mapPlot_->SetProperties(mapProps_);
    plotProps_[mapPlot_] = &mapProps_;
    mapPlot_->OnPointClick = [this](int i) { MapPointClicked(i); };
    return tab;
}

void TMainForm::ShowKineticMap(KineticMapPlot* plot) {
    if (!plot) return;
    std::vector<std::string> names(5);
    for (int fc = 1; fc <= 4; ++fc) names[static_cast<size_t>(fc)] = KineticMapFlowCellName(ws_, fc);
    std::vector<KineticMapPoint> points = ws_.loaded ? KineticMapPoints(ws_) : std::vector<KineticMapPoint>{};
    if (plot == mapPlot_ && mapSummary_) {
        const size_t flagged = static_cast<size_t>(
            std::count_if(points.begin(), points.end(), [](const KineticMapPoint& p) { return p.flagged; }));
        const size_t cells = KineticMapFlowCells(points).size();
        mapSummary_->setText(points.empty()
                                 ? QString("No kinetic fits")
                                 : QString("%1 fit%2 on %3 flow cell%4, %5 flagged")
                                       .arg(points.size())
                                       .arg(QString(points.size() == 1 ? "" : "s"))
                                       .arg(cells)
                                       .arg(QString(cells == 1 ? "" : "s"))
                                       .arg(flagged));
    }
    plot->SetPoints(std::move(points), std::move(names));
    // The Map tab rings the analyte the Kinetics tab shows.
    if (plot == mapPlot_)
        plot->SetChosen(std::clamp(ws_.settings.OffFcTab, 1, 4), kineticsAnalyte_);
    plot->update();
}

void TMainForm::MapPointClicked(int i) {
    if (!mapPlot_ || i < 0 || static_cast<size_t>(i) >= mapPlot_->Points().size()) return;
    const KineticMapPoint point = mapPlot_->Points()[static_cast<size_t>(i)];
    // The analyte first: the flow cell's change shows the Kinetics tab
    // again, with the analyte chosen here.
    kineticsAnalyte_ = point.analyte;
    if (ws_.settings.OffFcTab != point.flowCell)
        UserApply("OffFcTab", std::to_string(point.flowCell));
    Guard([this] { ShowKinetics(); });
}

void TMainForm::SaveKineticMap(const KineticMapPlot* plot) {
    if (!plot || plot->Points().empty()) return;
    if (exportFolder_.isEmpty()) exportFolder_ = QFileInfo(dialogPath_).absolutePath();
    QFileDialog dialog(this, "Save kinetic map data", exportFolder_);
    dialog.setObjectName("SaveDataDialog");
    dialog.setNameFilters({"Kinetic map data (*.txt)"});
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("txt");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The export asks itself before it replaces a file.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QString cwd = QDir::currentPath();
    const bool ok = (answerSaveDialog ? answerSaveDialog(dialog) : dialog.exec() == QDialog::Accepted) &&
                    !dialog.selectedFiles().isEmpty();
    QDir::setCurrent(cwd);
    if (!ok) return;
    const QString path = dialog.selectedFiles().first();
    exportFolder_ = QFileInfo(path).absolutePath();
    Guard([&] { ExportKineticMapToFile(ws_, plot->Points(), path.toStdString()); });
}

void TMainForm::ShowKinetics() {
    if (!kinPlot_) return;
    const Settings& s = ws_.settings;
    const int fc = std::clamp(s.OffFcTab, 1, 4);
    const FlowCellKinetics cell = KineticsResults(ws_, fc);
    kineticsGrid_ = KineticsGrid(cell);
    // The model's columns, at their widths once the table is reloaded.
    kineticsGridView_->SetColumnWidths(KineticsColumnWidths(cell.model), scale_);
    kineticsGridView_->Model()->Reload();
    const int analytes = static_cast<int>(cell.analytes.size());
    // The chosen analyte, or else the first one that has curves here.
    if (kineticsAnalyte_ < 1 || kineticsAnalyte_ > analytes ||
        !cell.analytes[static_cast<size_t>(kineticsAnalyte_ - 1)].Shown())
        for (int a = 1; a <= analytes; ++a)
            if (cell.analytes[static_cast<size_t>(a - 1)].Shown()) {
                kineticsAnalyte_ = a;
                break;
            }
    if (kineticsAnalyte_ >= 1 && kineticsAnalyte_ < kineticsGrid_.RowCount())
        kineticsGridView_->setCurrentIndex(kineticsGridView_->model()->index(kineticsAnalyte_, 0));

    // The analyte's measured curves, each followed by its fitted model; the
    // residuals below. Both plots own their sets, so the next refresh may
    // replace them after the plots have let go.
    const KineticRecord* r = KineticRecordOf(ws_, fc, kineticsAnalyte_);
    const CurveSet* in = ws_.data.Stage(ws_.data.PreviousStage(StageBound));
    std::vector<int> curves; // input-stage curve of each record curve
    int capacity = 1;
    if (r && in) {
        for (const KineticCurveRecord& c : r->curves) {
            int found = -1;
            for (int k = 0; k < in->Count() && found < 0; ++k)
                if (in->Source(k) == c.source) found = k;
            curves.push_back(found);
            if (found >= 0) capacity = std::max(capacity, in->Points(found));
        }
    }
    const int n = static_cast<int>(curves.size());
    const bool fitted = r && r->fit.fitted;
    auto data = std::make_unique<CurveSet>(std::max(1, 2 * n), capacity);
    auto residuals = std::make_unique<CurveSet>(std::max(1, n), capacity);
    for (int i = 0; i < 2 * std::max(1, n); ++i)
        if (i < data->Count()) data->Flags(i) = flag::Filtered;
    for (int i = 0; i < residuals->Count(); ++i) residuals->Flags(i) = flag::Filtered;
    for (int i = 0; i < n; ++i) {
        const int k = curves[static_cast<size_t>(i)];
        if (k < 0) continue;
        const double* t = in->Times(k);
        const double* y = in->Responses(k);
        const int colour = CurveColour(static_cast<size_t>(i));
        for (int j = 0; j < in->Points(k); ++j) data->Append(2 * i, t[j], y[j]);
        data->Flags(2 * i) = colour;
        data->Source(2 * i) = in->Source(k);
        if (!fitted) continue;
        const double from = r->curves[static_cast<size_t>(i)].profile.Start();
        for (int j = 0; j < in->Points(k); ++j) {
            if (t[j] < from) continue;
            const double model = KineticModelValue(*r, static_cast<size_t>(i), t[j]);
            data->Append(2 * i + 1, t[j], model);
            residuals->Append(i, t[j], y[j] - model);
        }
        data->Flags(2 * i + 1) = 1;
        data->Source(2 * i + 1) = in->Source(k);
        residuals->Flags(i) = colour;
        residuals->Source(i) = in->Source(k);
    }
    const std::string ligand = s.LigandGrid.Cell(1, fc);
    std::string title = ligand.empty() ? "Flow Cell " + std::to_string(fc) : ligand;
    if (kineticsAnalyte_ >= 1 && kineticsAnalyte_ <= analytes)
        title += " - " + cell.analytes[static_cast<size_t>(kineticsAnalyte_ - 1)].name;
    auto bind = [&](TPlot* plot, CurveSet* set, TGraphPropData& props, const std::string& t) {
        plot->SetProperties(props);
        plot->SetKdPlot(false);
        plot->SetTitle(t);
        plotProps_[plot] = &props;
        plot->SetDataPtrs(set, nullptr);
        plot->SetCurve(-1);
        plot->update();
    };
    ShowKineticMap(mapPlot_);
    bind(kinPlot_, data.get(), kinProps_, title);
    bind(residualPlot_, residuals.get(), residualProps_, fitted ? "Residuals" : "No fit");
    kinCurves_ = std::move(data);
    kinResiduals_ = std::move(residuals);
    PlaceKineticsLines();
}

void TMainForm::PlaceKineticsLines() {
    // Where the fit takes the injection from: aligned curves start theirs
    // at 0, a line that cannot move; the end is the one the stage used.
    const Settings& s = ws_.settings;
    const int fc = std::clamp(s.OffFcTab, 1, 4);
    const Settings::FlowCellFit& cell = s.flowCellFit[static_cast<size_t>(fc)];
    // A titration's injections are its description's: each start and end
    // marked, no line to drag.
    std::vector<double> marks;
    const bool titration = cell.sck && cell.sckNote.empty();
    if (titration) {
        const SingleCycleDescription d = ReadSingleCycle(s, fc, std::numeric_limits<double>::max());
        for (double t0 : d.starts) {
            marks.push_back(t0);
            marks.push_back(t0 + d.contact);
        }
    }
    kinPlot_->SetMarks(marks);
    kinPlot_->SetStartLine(ws_.loaded && !titration);
    kinPlot_->SetEndLine(ws_.loaded && !titration);
    kinPlot_->SetStartFixed(s.AlignCheck);
    kinPlot_->SetStartTime(InjectionStartOf(s, fc));
    kinPlot_->SetEndTime(cell.offStartUsed);
    kinPlot_->update();
    // An empty box stands for 0; aligned curves take 0 whatever it holds.
    if (auto it = controls_.find("InjStartBox"); it != controls_.end())
        if (auto* box = qobject_cast<QLineEdit*>(it->second.widget))
            box->setPlaceholderText(s.AlignCheck ? "0 (aligned)" : "0");
}

void TMainForm::KineticsLineDragged(const char* box, double t) {
    // As if typed into the box: one undo step for the drag, the box shows
    // the text, the fit runs on it when the drag has come to rest.
    const std::string text = FormatNumber("", t);
    std::string error;
    Guard([&] { error = pipeline_.Apply(box, text, true); });
    // A change the model refused leaves the line where the box says.
    if (!error.empty()) PlaceKineticsLines();
}

} // namespace corvella
