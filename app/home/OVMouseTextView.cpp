#include "app/home/OVMouseTextView.h"

#include <QMouseEvent>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>

#include "shared/OVLoggerSetup.h"
#include "app/kit/OVWorkspace.h"

namespace {
const QRegularExpression& linkPattern() {
    static const QRegularExpression re(QStringLiteral(R"((?:https?://|www\.)[^\s<>"'，。、；：！？（）【】]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}
}  // namespace

OVMouseTextView::OVMouseTextView(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setMouseTracking(true);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { openLink(url.toString()); });
}

QStringList OVMouseTextView::detectLinks(const QString& text) {
    QStringList out;
    for (auto it = linkPattern().globalMatch(text); it.hasNext();) out << it.next().captured(0);
    return out;
}

bool OVMouseTextView::openLink(const QString& url) {
    const QUrl u = QUrl::fromUserInput(url);
    if (u.scheme() != QLatin1String("https")) {
        OVLogInfo("Meeting", "link not opened (not https): " + url.toStdString());
        return false;
    }
    OVWorkspace::openURL(u.toString().toStdString());
    return true;
}

void OVMouseTextView::setLinkedText(const QString& plain, double lineSpacing) {
    plain_ = plain;
    setPlainText(plain);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    if (lineSpacing > 0) {
        QTextBlockFormat block;
        block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
        all.mergeBlockFormat(block);
    }
    // Each detected address becomes a link over its own range.
    for (auto it = linkPattern().globalMatch(plain); it.hasNext();) {
        const auto m = it.next();
        QTextCursor c(document());
        c.setPosition(static_cast<int>(m.capturedStart()));
        c.setPosition(static_cast<int>(m.capturedEnd()), QTextCursor::KeepAnchor);
        QTextCharFormat f;
        f.setAnchor(true);
        f.setAnchorHref(QUrl::fromUserInput(m.captured(0)).toString());
        f.setForeground(palette().link());
        f.setFontUnderline(true);
        c.mergeCharFormat(f);
    }
}

void OVMouseTextView::mouseMoveEvent(QMouseEvent* e) {
    viewport()->setCursor(anchorAt(e->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QTextBrowser::mouseMoveEvent(e);
}
