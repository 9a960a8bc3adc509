#include "app/kit/OVToast.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTextLayout>

#include <algorithm>
#include <utility>
#include <vector>

#include "client/common/OVStringUtils.h"

OVToastBackground::OVToastBackground(QWidget* parent) : QWidget(parent) {}

void OVToastBackground::setBackgroundColor(const QColor& colour) {
    backgroundColor_ = colour;
    if (!colour.isValid()) return;
    painted_ = colour;
    update();
}

void OVToastBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), painted_);
}

OVToastBackground* OVToast::backgroundView() {
    if (!backgroundView_) backgroundView_ = std::make_unique<OVToastBackground>();
    return backgroundView_.get();
}

QSizeF OVToast::textSizeForFont(const QString& text, const QFont* font, const QSizeF& size, int mode) {
    QFont f = font ? *font : QApplication::font();
    if (!font) f.setPixelSize(13);
    const int wrap = mode == 0 ? Qt::TextWordWrap : mode == 1 ? Qt::TextWrapAnywhere : 0;
    return QFontMetricsF(f).boundingRect(QRectF(QPointF(0, 0), size), wrap, text).size();
}

OVToast::OVToast(QWidget* parent) : QWidget(parent), textField_(new QLabel(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont f = textField_->font();
    f.setPixelSize(16);
    textField_->setFont(f);
    textField_->setWordWrap(true);
    textField_->setAlignment(Qt::AlignCenter);
    setObjectName("OVToast");
    applyTextColour(Qt::white);
    // Centred on the host for as long as it shows, through the host's resizes.
    if (parent) parent->installEventFilter(this);
}

bool OVToast::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == parentWidget()) centreInHost();
    return QWidget::eventFilter(watched, event);
}

void OVToast::centreInHost() {
    if (auto* host = parentWidget()) move((host->width() - width()) / 2, (host->height() - height()) / 2);
}

// The text's colour is the toast's own: a style sheet of the host window (the
// meeting room colours every label) would otherwise win over the palette and
// could paint the text in the box's own colour.
void OVToast::applyTextColour(const QColor& c) {
    QPalette p = textField_->palette();
    p.setColor(QPalette::WindowText, c);
    textField_->setPalette(p);
    textField_->setStyleSheet(QStringLiteral("QLabel{color:%1;background:transparent;}").arg(c.name()));
}

void OVToast::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background_);
    painter.drawRoundedRect(rect(), 4, 4);
}

// A dark window (its palette's window colour darker than mid-grey) gets a
// light toast with black text; any other window the dark toast.
void OVToast::configureUIForView(QWidget* view) {
    const bool dark = view && view->window()->palette().color(QPalette::Window).lightness() < 128;
    background_ = dark ? QColor(255, 255, 255, 204) : QColor(0, 0, 0, 204);
    applyTextColour(dark ? Qt::black : Qt::white);
    update();
}

QWidget* OVToast::keyContentView() { return QApplication::activeWindow(); }

OVToast* OVToast::showText(const nlohmann::json& text) { return showText(text, kDefaultDelay); }

OVToast* OVToast::showText(const nlohmann::json& text, double delay) {
    return showInView(keyContentView(), text, delay);
}

OVToast* OVToast::toastForView(QWidget* view) {
    if (!view) return nullptr;
    const auto children = view->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (auto* t = qobject_cast<OVToast*>(*it); t && !t->hasFinished_) return t;
    return nullptr;
}

int OVToast::maxTextWidth(int hostWidth) {
    if (hostWidth > 300) return 300;
    if (hostWidth > 10) return hostWidth - 20;
    return 300;
}

OVToast* OVToast::showInView(QWidget* view, const nlohmann::json& value, double delay) {
    std::string s = value.is_number() ? OVSafeString(value) : (value.is_string() ? value.get<std::string>() : "");
    if (s.empty() || !view) return nullptr;
    OVToast* toast = toastForView(view);
    if (!toast) toast = new OVToast(view);
    toast->hasFinished_ = false;
    toast->text_ = QString::fromStdString(s);
    toast->raise();
    toast->layoutInView(view);
    toast->show();
    if (delay > 0) toast->hideAnimatedAfterDelay(delay);
    return toast;
}

// The text is broken into the lines the box is measured by, and the label
// shows exactly those: left to wrap by itself, it breaks between words
// where it can, which for a long Chinese sentence with a bracketed code
// takes more lines than the box has room for, and the words run out of it.
// A text of more than three lines shows its first three, the last one cut
// with an ellipsis, rather than losing what does not fit unmarked. The
// number of lines shown.
int OVToast::showLines(const QString& text, int width) {
    const QFont font = textField_->font();
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    std::vector<std::pair<int, int>> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    textField_->setWordWrap(false);
    if (lines.size() <= 1) {
        textField_->setText(text);
        return 1;
    }
    QStringList shown;
    const int kept = std::min<int>(static_cast<int>(lines.size()), kMaxLines);
    for (int i = 0; i + 1 < kept; ++i) shown << text.mid(lines[i].first, lines[i].second);
    if (static_cast<int>(lines.size()) <= kMaxLines)
        shown << text.mid(lines[kept - 1].first, lines[kept - 1].second);
    else
        shown << QFontMetrics(font).elidedText(text.mid(lines[kMaxLines - 1].first), Qt::ElideRight, width);
    textField_->setText(shown.join(QChar('\n')));
    return kept;
}

void OVToast::layoutInView(QWidget* view) {
    const int m = maxTextWidth(view->width());
    QFontMetrics fm(textField_->font());
    const QString t = text_;
    const int natural = fm.horizontalAdvance(t);
    const int w = natural <= m ? natural : m;  // a wrapped text takes the whole width
    const int fieldW = std::min(w + 1, m);
    const int lines = showLines(t, natural <= m ? natural + 1 : std::max(1, m));
    // Chinese text is drawn in a fallback font whose lines are taller than
    // the label font's own metrics say: the label's own measure of the
    // lines it shows is the height they take.
    const int fieldH = std::max(lines * fm.height(), textField_->sizeHint().height());
    textField_->setGeometry(10, 10, fieldW, fieldH);
    resize(fieldW + 20, fieldH + 20);
    centreInHost();
}

void OVToast::hideAnimatedAfterDelay(double seconds) {
    if (seconds <= 0) {
        hideAnimated();
        return;
    }
    // Stopped, not only let go: a timeout already due would otherwise still
    // be handled before the timer is deleted, and hide the new text early.
    if (hideDelayTimer_) {
        hideDelayTimer_->stop();
        hideDelayTimer_->deleteLater();
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &OVToast::hideAnimated);
    timer->start(static_cast<int>(seconds * 1000));
    hideDelayTimer_ = timer;
}

void OVToast::hideAnimated() {
    if (hideDelayTimer_) hideDelayTimer_->stop();
    hasFinished_ = true;
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    auto* anim = new QPropertyAnimation(effect, "opacity", this);
    anim->setDuration(kFadeMs);
    anim->setStartValue(1.0);
    anim->setEndValue(0.0);
    connect(anim, &QPropertyAnimation::finished, this, &OVToast::done);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void OVToast::hideAnimatedClass() {
    if (auto* t = toastForView(keyContentView())) t->hideAnimated();
}

void OVToast::done() {
    hide();
    setParent(nullptr);
    auto block = std::move(completionBlock);
    completionBlock = nullptr;
    if (block) block();
    deleteLater();
}
