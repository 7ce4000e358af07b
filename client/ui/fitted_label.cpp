/*
 * Draws plain text in at most m_max_lines lines, which Lines works out itself instead of leaving
 * it to QLabel. paintEvent, heightForWidth, ShownLines, IsCut and the tool tip all call Lines with
 * the contents width, so what is drawn, how high the label is and whether the tip appears agree.
 * The size hints come from the font's average character width, never from the text.
 */
#include "client/ui/fitted_label.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

namespace klc {
namespace {

// Room for a short text before the label gives way to its neighbours.
constexpr int kHintChars = 24;
// Minimum width in average characters, so the label can shrink this far before the layout stops
// giving way.
constexpr int kMinimumChars = 6;

} // namespace

QString WholeTextTip(const QString& text) {
    // Escaping shows markup as literal characters; pre-wrap keeps runs of spaces and still wraps
    // long text.
    return QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(text.toHtmlEscaped());
}

CFittedLabel::CFittedLabel(int max_lines, QWidget* parent)
    : QLabel(parent), m_max_lines(std::max(1, max_lines)) {
    setTextFormat(Qt::PlainText);
    // Ignored horizontally so the layout, not the text, decides the width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void CFittedLabel::SetHeightToText(bool on) {
    m_height_to_text = on;
    // Height-for-width is only announced when on, so the layout asks heightForWidth only then.
    QSizePolicy policy(QSizePolicy::Ignored, on ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
    // Makes the layout ask for the changed size policy and hints again.
    updateGeometry();
}

int CFittedLabel::LinesHeight(int lines) const {
    QMargins m = contentsMargins();
    // Example: line spacing 16, three lines and margins 2 and 2 give 52; zero lines count as one.
    return QFontMetrics(font()).lineSpacing() * std::max(1, lines) + m.top() + m.bottom();
}

QSize CFittedLabel::sizeHint() const {
    QMargins m = contentsMargins();
    const int width = QFontMetrics(font()).averageCharWidth() * kHintChars + m.left() + m.right();
    // Uses the hint width, or minimumWidth when that is larger, so the hinted height matches a
    // width the label can really get.
    return {width,
            m_height_to_text ? heightForWidth(std::max(width, minimumWidth())) : LinesHeight(m_max_lines)};
}

QSize CFittedLabel::minimumSizeHint() const {
    QMargins m = contentsMargins();
    const int width = QFontMetrics(font()).averageCharWidth() * kMinimumChars + m.left() + m.right();
    // With height to text, the label may shrink to one line; otherwise it always keeps all lines.
    return {width, m_height_to_text ? LinesHeight(1) : LinesHeight(m_max_lines)};
}

int CFittedLabel::heightForWidth(int width) const {
    if (!m_height_to_text) return LinesHeight(m_max_lines);
    QMargins m = contentsMargins();
    bool cut = false;
    // The number of lines Lines produces at the contents width; whether the text was cut does not
    // matter here.
    return LinesHeight(static_cast<int>(Lines(width - m.left() - m.right(), &cut).size()));
}

QStringList CFittedLabel::Lines(int width, bool* cut) const {
    *cut = false;
    // Keeps the width positive for eliding and layout when the label is squeezed to nothing.
    width = std::max(1, width);
    QStringList out;
    QFontMetrics fm(font());
    // Each line break in the text starts a paragraph that wraps on its own.
    const QStringList paragraphs = text().split(QLatin1Char('\n'));
    // What is left from `from` in paragraph `p` on, as one line of text.
    auto rest = [&](qsizetype p, qsizetype from) {
        QStringList parts{paragraphs[p].mid(from)};
        for (qsizetype q = p + 1; q < paragraphs.size(); ++q)
            parts << paragraphs[q];
        // simplified collapses the joining spaces and any runs of whitespace, so the last line
        // shows all that remains as one run.
        return parts.join(QLatin1Char(' ')).simplified();
    };
    auto last_line = [&](qsizetype p, qsizetype from) {
        QString all = rest(p, from);
        QString shown = fm.elidedText(all, Qt::ElideRight, width);
        *cut = *cut || shown != all;
        out << shown;
    };
    // A single-line label shows all paragraphs joined into one elided line.
    if (m_max_lines == 1) {
        last_line(0, 0);
        return out;
    }
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        const QString& paragraph = paragraphs[p];
        const bool later = p + 1 < paragraphs.size();
        // On the last allowed line, anything still left goes into one elided line. Example: two
        // lines and "a\nb\nc" give "a", then "b c".
        if (static_cast<int>(out.size()) == m_max_lines - 1 &&
            (later || fm.horizontalAdvance(paragraph) > width)) {
            last_line(p, 0);
            return out;
        }
        // An empty paragraph keeps its own blank line.
        if (paragraph.isEmpty()) {
            out << QString();
            continue;
        }
        QTextLayout layout(paragraph, font());
        QTextOption option;
        // Breaks inside a word longer than the width as well as between words.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            const int start = line.textStart();
            // More follows when this paragraph goes past this line or a later paragraph exists.
            const bool more = start + line.textLength() < paragraph.size() || later;
            if (static_cast<int>(out.size()) == m_max_lines - 1 && more) {
                // Ends the layout before leaving, as the normal path does.
                layout.endLayout();
                last_line(p, start);
                return out;
            }
            // trimmed drops the spaces left at the wrap point.
            out << paragraph.mid(start, line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return out;
}

QStringList CFittedLabel::ShownLines() const {
    bool cut = false;
    return Lines(contentsRect().width(), &cut);
}

bool CFittedLabel::IsCut() const {
    bool cut = false;
    Lines(contentsRect().width(), &cut);
    return cut;
}

void CFittedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    bool cut = false;
    QRect r = contentsRect();
    const QStringList lines = Lines(r.width(), &cut);
    const int step = QFontMetrics(font()).lineSpacing();
    // Uses the disabled colour when the label is disabled.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    for (const QString& line : lines) {
        p.drawText(QRect(r.left(), r.top(), r.width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
        r.setTop(r.top() + step);
    }
}

bool CFittedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The whole text, only when part of it is hidden.
        if (IsCut())
            QToolTip::showText(help->globalPos(), WholeTextTip(text()), this);
        else
            QToolTip::hideText();
        // Handles the tool tip here so QLabel never shows one of its own.
        return true;
    }
    return QLabel::event(event);
}

} // namespace klc
