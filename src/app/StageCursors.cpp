/*
 * Draws one 32-pixel busy cursor for each stage from 2 to 12 when the object is made, and hands
 * them out by cursor number. Draw paints an hourglass with a white rim and sand in its lower half,
 * then puts the stage's tag on a dark badge. The constructor stores the cursors in stage order, so
 * index i holds stage i + 2, and ByNumber maps numbers 5..15 onto that vector.
 */
#include "StageCursors.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace corvella {

namespace {

QCursor Draw(const char* tag) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The hourglass: two triangles in a frame, sand in the lower half.
    QPainterPath glass;
    glass.moveTo(2, 1);
    glass.lineTo(14, 1);
    glass.lineTo(8.5, 9);
    glass.lineTo(14, 17);
    glass.lineTo(2, 17);
    glass.lineTo(7.5, 9);
    glass.closeSubpath();
    // The wide white stroke goes down first and the thin black one over it, which leaves a white
    // rim around the black outline.
    p.setPen(QPen(Qt::white, 3));
    p.drawPath(glass);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(QColor(250, 250, 235));
    p.drawPath(glass);
    QPainterPath sand;
    sand.moveTo(8, 11);
    sand.lineTo(12.5, 16);
    sand.lineTo(3.5, 16);
    sand.closeSubpath();
    p.fillPath(sand, QColor(200, 140, 30));
    // The stage's tag on a dark badge, bottom right.
    QFont font;
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    const QRect badge(13, 18, 19, 13);
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(QColor(30, 60, 120));
    p.drawRoundedRect(badge, 3, 3);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, QString::fromLatin1(tag));
    p.end();
    // The hot spot is the glass's waist at (8, 9), not the badge.
    return QCursor(pm, 8, 9);
}

} // namespace

const char* StageCursors::StageTag(int stage) {
    static const char* const kTags[] = {"Zr", "Cr", "Al", "Rf", "Dm", "Bk",
                                        "Cp", "Bd", "Ft", "Of", "Rs"};
    // Stage 2 reads kTags[0] and stage 12 reads kTags[10]; any other stage gets an empty tag.
    return stage >= 2 && stage <= 12 ? kTags[stage - 2] : "";
}

StageCursors::StageCursors() {
    // Each cursor is drawn once, in stage order starting at stage 2, which is the order ByNumber's
    // index depends on.
    for (int stage = 2; stage <= 12; ++stage)
        cursors_.push_back(Draw(StageTag(stage)));
}

const QCursor& StageCursors::ByNumber(int number) const {
    // Number 5 maps to cursors_[0]; numbers outside 5..15 get the plain busy cursor and never
    // index past the vector.
    if (number < kFirstNumber || number > kLastNumber) return fallback_;
    return cursors_[static_cast<size_t>(number - kFirstNumber)];
}

} // namespace corvella
