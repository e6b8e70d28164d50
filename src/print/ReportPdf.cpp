/*
 * Renders a report into an in-memory PDF. A QPdfWriter on a QBuffer gets the page's resolution, a
 * margin-free layout and the report's name as its title, and PrintReport draws into it. The bytes
 * are copied out only when the outcome is ok.
 */
#include "print/ReportPdf.h"

#include "workspace/Workspace.h"

#include <QBuffer>
#include <QPdfWriter>

namespace corvella {

ReportOutcome MakeReportPdf(Workspace& ws, const ReportSettings& settings, const ReportJob& job,
                            std::string& pdf, const ReportPdfPage& page) {
    pdf.clear();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ReportOutcome outcome;
    {
        // The writer ends the document when it goes.
        QPdfWriter writer(&buffer);
        writer.setResolution(page.dotsPerInch > 0 ? page.dotsPerInch : kReportPixelsPerInch);
        writer.setPageLayout(
            QPageLayout(page.size, page.orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        writer.setTitle(QString::fromStdString(ReportName(ws.dataFileName)));
        writer.setCreator("Corvella");
        outcome = PrintReport(writer, ws, settings, job);
    }
    buffer.close();
    // This runs after the writer's scope has closed, so the buffer holds the finished document.
    if (outcome.ok) pdf = buffer.data().toStdString();
    return outcome;
}

} // namespace corvella
