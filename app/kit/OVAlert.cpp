#include "app/kit/OVAlert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>

#include "app/kit/OVImageNamed.h"
#include "app/kit/OVToast.h"

namespace {
const char* kIndexProperty = "ovAnswer";
const char* kCancelProperty = "ovCancelAnswer";

// Finishes a box without a cancel button on Escape or its close button,
// with no button clicked: its answer is then the box's cancel answer.
class DismissFilter : public QObject {
public:
    explicit DismissFilter(QMessageBox* box) : QObject(box), box_(box) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != box_) return false;
        const bool escape =
            event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel);
        if (!escape && event->type() != QEvent::Close) return false;
        event->accept();
        box_->done(QDialog::Rejected);
        return true;
    }

private:
    QMessageBox* box_;
};

// An alert's own look: dark text on a light ground and framed buttons, the
// first (the default, Return's) in the accent colour. Set on the box itself,
// it wins over any style sheet of the window the box is parented to (the
// meeting room's white labels and bare transparent buttons), so an alert
// reads the same over every window.
const char* kAlertStyleSheet =
    "QMessageBox{background:#FFFFFF;}"
    "QMessageBox QLabel{color:#1F2329;background:transparent;}"
    "QMessageBox QCheckBox{color:#1F2329;background:transparent;}"
    "QMessageBox QPushButton{color:#1F2329;background:#FFFFFF;border:1px solid #C9CDD4;border-radius:4px;"
    "padding:4px 14px;min-width:52px;min-height:20px;}"
    "QMessageBox QPushButton:hover{background:#F2F3F5;}"
    "QMessageBox QPushButton:pressed{background:#E5E6EB;}"
    "QMessageBox QPushButton:default{color:#FFFFFF;background:#448AFF;border-color:#448AFF;}"
    "QMessageBox QPushButton:default:pressed{background:#2F6FE0;}";

// The index of the button Escape answers with, or -1 for none.
int cancelIndexFor(const QStringList& titles, int asked) {
    if (asked >= 0) return asked < titles.size() ? asked : -1;
    if (asked == OVAlert::kNoCancelButton) return -1;
    for (int i = 0; i < titles.size(); ++i)
        if (titles[i] == QStringLiteral("取消") || titles[i].compare(QLatin1String("Cancel"), Qt::CaseInsensitive) == 0)
            return i;
    return titles.size() == 1 ? 0 : -1;
}
}  // namespace

QMessageBox* OVAlert::ov_alert(const Spec& spec, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setStyleSheet(QString::fromLatin1(kAlertStyleSheet));
    box->setIcon(spec.style == Critical        ? QMessageBox::Critical
                 : spec.style == Informational ? QMessageBox::Information
                                               : QMessageBox::Warning);
    if (spec.error) {
        box->setText(QString::fromStdString(spec.error->localizedDescription()));
        const auto& info = spec.error->userInfo;
        const auto it = info.is_object() ? info.find("NSLocalizedRecoverySuggestion") : info.end();
        if (info.is_object() && it != info.end() && it->is_string())
            box->setInformativeText(QString::fromStdString(it->get<std::string>()));
    } else {
        if (!spec.message.isNull()) box->setText(spec.message);
        if (!spec.informative.isNull()) box->setInformativeText(spec.informative);
    }
    if (spec.suppressionBlock) {
        auto* check = new QCheckBox(QObject::tr("不再提示"), box);
        box->setCheckBox(check);
        auto block = spec.suppressionBlock;
        QObject::connect(check, &QCheckBox::toggled, box, [block, check] { block(check); });
    }
    QStringList titles = spec.actionTitles;
    if (titles.isEmpty()) titles << QStringLiteral("OK");
    const int cancel = cancelIndexFor(titles, spec.cancelButton);
    for (int i = 0; i < titles.size(); ++i) {
        auto* b = box->addButton(titles[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        b->setProperty(kIndexProperty, kFirstButtonReturn + i);
        if (i == 0) box->setDefaultButton(b);
        if (i == cancel) box->setEscapeButton(b);
    }
    // Left to itself Qt would take a lone reject-role button as the Escape
    // answer; without a cancel button the box is dismissed with no answer.
    if (cancel < 0) box->installEventFilter(new DismissFilter(box));
    box->setProperty(kCancelProperty, cancel < 0 ? kCancelReturn : kFirstButtonReturn + cancel);
    if (!spec.icon.isEmpty()) {
        const QPixmap named = ov_imageNamed(spec.icon, QSize(64, 64));
        if (!named.isNull()) box->setIconPixmap(named);
    }
    if (!spec.helpAnchor.isEmpty()) {
        auto* help = box->addButton(QMessageBox::Help);
        auto block = spec.helpBlock;
        QObject::disconnect(help, nullptr, box, nullptr);
        QObject::connect(help, &QAbstractButton::clicked, box, [block] {
            if (block) block();
        });
    }
    if (spec.accessoryView)
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addWidget(spec.accessoryView, grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

int OVAlert::answerOf(QMessageBox* box) {
    if (auto* b = box->clickedButton()) {
        QVariant v = b->property(kIndexProperty);
        if (v.isValid()) return v.toInt();
    }
    return cancelAnswerOf(box);
}

int OVAlert::cancelAnswerOf(QMessageBox* box) {
    const QVariant v = box->property(kCancelProperty);
    return v.isValid() ? v.toInt() : kCancelReturn;
}

int OVAlert::ov_runModal(const Spec& spec) {
    QMessageBox* box = ov_alert(spec);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    int answer = answerOf(box);
    box->deleteLater();
    return answer;
}

int OVAlert::ov_runModalWithStyle(Style style, const QString& message, const QString& informative,
                                  const QStringList& actionTitles, int cancelButton) {
    Spec s;
    s.style = style;
    s.message = message;
    s.informative = informative;
    s.actionTitles = actionTitles;
    s.cancelButton = cancelButton;
    return ov_runModal(s);
}

int OVAlert::ov_runModalWithMessage(const QString& message, const QString& informative) {
    return ov_runModalWithStyle(Warning, message, informative);
}

QWidget* OVAlert::sheetWindow() {
    if (auto* w = OVToast::keyContentView()) return w;
    // A question must be asked even while another application is in front:
    // on the last visible window.
    QWidget* last = nullptr;
    for (auto* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow() && !qobject_cast<OVToast*>(w)) last = w;
    return last;
}

QMessageBox* OVAlert::ov_beginSheetModalForWindow(QWidget* window, Style style, const QString& message,
                                                  const QString& informative, std::function<void(int)> handler,
                                                  const QStringList& actionTitles, int cancelButton) {
    Spec s;
    s.style = style;
    s.message = message;
    s.informative = informative;
    s.actionTitles = actionTitles;
    s.cancelButton = cancelButton;
    return ov_beginSheet(window, s, std::move(handler));
}

QMessageBox* OVAlert::ov_beginSheet(QWidget* window, const Spec& spec, std::function<void(int)> handler) {
    if (!window) window = sheetWindow();
    QMessageBox* box = ov_alert(spec, window);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box, [box, handler] {
        int answer = answerOf(box);
        box->deleteLater();
        if (handler) handler(answer);
    });
    box->open();
    return box;
}

QMessageBox* OVAlert::ov_beginSheetWithError(const platform::Error& error) {
    return ov_beginSheetModalForWindow(nullptr, error);
}

QMessageBox* OVAlert::ov_beginSheetModalForWindow(QWidget* window, const platform::Error& error,
                                                  std::function<void(int)> handler, const QStringList& actionTitles) {
    Spec s;
    s.style = Critical;
    s.error = error;
    s.actionTitles = actionTitles;
    return ov_beginSheet(window, s, std::move(handler));
}

int OVAlert::ov_runModalWithError(const platform::Error& error, const QStringList& actionTitles) {
    Spec s;
    s.style = Critical;
    s.error = error;
    s.actionTitles = actionTitles;
    return ov_runModal(s);
}

QMessageBox* OVAlert::ov_beginSheetWithStyle(Style style, const QString& message, const QString& informative,
                                             std::function<void(int)> handler, const QStringList& actionTitles) {
    return ov_beginSheetModalForWindow(nullptr, style, message, informative, std::move(handler), actionTitles);
}

QMessageBox* OVAlert::ov_beginSheetWithMessage(const QString& message, const QString& informative) {
    return ov_beginSheetModalForWindow(nullptr, Warning, message, informative, nullptr);
}
