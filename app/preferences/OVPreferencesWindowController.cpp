#include "app/preferences/OVPreferencesWindowController.h"

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include "app/kit/OVViewAdditions.h"
#include "app/kit/OVWindowBackgroundDrag.h"
#include "app/preferences/OVPreferencesAudioViewController.h"
#include "app/preferences/OVPreferencesFeedbackViewController.h"
#include "app/preferences/OVPreferencesMeetingViewController.h"
#include "app/preferences/OVPreferencesVideoViewController.h"
#include "ui_OVPreferencesWindowController.h"

namespace {
void paintItem(QToolButton* b, bool selected) {
    b->setChecked(selected);
    b->setStyleSheet(selected ? QString("QToolButton{color:%1;}").arg(OVPreferencesWindowController::kSelectedColor)
                              : QString("QToolButton{color:rgba(0,0,0,128);}"));
}
}  // namespace

OVToolbarItem::OVToolbarItem(const QString& identifier, const QString& label, const QString& paletteLabel,
                             const QString& toolTip, const Content& content, QObject* target)
    : QAction(target), paletteLabel_(paletteLabel), menuForm_(new QAction(label, this)) {
    setObjectName(identifier);
    setText(label);
    setIconText(label);
    setToolTip(toolTip);
    if (const QImage* image = std::get_if<QImage>(&content)) {
        image_ = *image;
        setIcon(QIcon(QPixmap::fromImage(*image)));
    } else {
        view_ = std::get<QWidget*>(content);
    }
}

OVPreferencesTabViewController::OVPreferencesTabViewController(QWidget* parent) : QStackedWidget(parent) {
    meeting_ = new OVPreferencesMeetingViewController(this);
    video_ = new OVPreferencesVideoViewController(this);
    audio_ = new OVPreferencesAudioViewController(this);
    feedback_ = new OVPreferencesFeedbackViewController(this);
    for (QWidget* page : std::initializer_list<QWidget*>{meeting_, video_, audio_, feedback_}) addWidget(page);
}

void OVPreferencesTabViewController::showEvent(QShowEvent* e) {
    QStackedWidget::showEvent(e);
    if (auto block = std::exchange(viewDidApperBlock, nullptr)) block();
}

OVPreferencesWindowController* OVPreferencesWindowController::windowController() {
    return new OVPreferencesWindowController;
}

OVPreferencesWindowController* OVPreferencesWindowController::showWindow() {
    auto* w = windowController();
    w->center();
    w->makeKeyAndOrderFront();
    return w;
}

OVPreferencesWindowController::OVPreferencesWindowController(QWidget* parent)
    : OVBaseWindowController(parent), ui_(std::make_unique<Ui::OVPreferencesWindowController>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    OVWindowBackgroundDrag::setMovableByWindowBackground(this, true);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    // The toolbar shows the items its delegate gives, in the delegate's order,
    // between its two spacers.
    for (QWidget* view : {ui_->meetingItemView, ui_->videoItemView, ui_->audioItemView, ui_->feedbackItemView})
        ui_->toolBarLayout->removeWidget(view);
    int at = ui_->toolBarLayout->indexOf(ui_->rightSpacer);
    for (const QString& identifier : toolbarDefaultItemIdentifiers()) {
        OVToolbarItem* item = toolbarItemForItemIdentifier(identifier, true);
        if (item == nullptr) continue;
        ui_->toolBar->addAction(item);
        if (item->view() != nullptr) ui_->toolBarLayout->insertWidget(at++, item->view());
    }
    itemsButtonArr_ = {ui_->meetingItemButton, ui_->videoItemButton, ui_->audioItemButton, ui_->feedbackItemButton};
    for (QToolButton* b : itemsButtonArr_) {
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        connect(b, &QToolButton::clicked, this, [this, b] { itemViewButtonAction(b); });
    }
    tabViewController_ = new OVPreferencesTabViewController(ui_->contentView);
    auto* pin = new QVBoxLayout(ui_->contentView);
    pin->setContentsMargins(0, 0, 0, 0);
    pin->addWidget(tabViewController_);
    QPointer<OVPreferencesWindowController> self(this);
    tabViewController_->viewDidApperBlock = [self] {
        if (self) paintItem(self->ui_->meetingItemButton, true);
    };
    itemViewButtonAction(ui_->meetingItemButton);
    // A dialog of settings pages: it keeps its size and offers no zoom, as
    // the other fixed windows do; the close button stays.
    resize(size().expandedTo(minimumSizeHint()));
    ov_fixWindowSize(this);
}

OVPreferencesWindowController::~OVPreferencesWindowController() = default;

void OVPreferencesWindowController::itemViewButtonAction(QToolButton* sender) {
    int index = 0;
    for (std::size_t i = 0; i < itemsButtonArr_.size(); ++i) {
        paintItem(itemsButtonArr_[i], false);
        if (itemsButtonArr_[i] == sender) index = static_cast<int>(i);
    }
    paintItem(sender, true);
    tabViewController_->setCurrentIndex(index);
}

void OVPreferencesWindowController::cancel() { close(); }

QWidget* OVPreferencesWindowController::toolBar() const { return ui_->toolBar; }

std::vector<QString> OVPreferencesWindowController::toolbarDefaultItemIdentifiers() const {
    return {kMeetingItemIdentifier, kVideoItemIdentifier, kAudioItemIdentifier, kFeedbackItemIdentifier};
}

std::vector<QString> OVPreferencesWindowController::toolbarAllowedItemIdentifiers() const {
    return toolbarDefaultItemIdentifiers();
}

OVToolbarItem* OVPreferencesWindowController::toolbarItemForItemIdentifier(const QString& identifier, bool) {
    if (identifier == kMeetingItemIdentifier) {
        const QString name = QStringLiteral("会议");
        return itemForItemIdentifier(identifier, name, name, name, ui_->meetingItemView);
    }
    QWidget* view = identifier == kVideoItemIdentifier      ? ui_->videoItemView
                    : identifier == kAudioItemIdentifier    ? ui_->audioItemView
                    : identifier == kFeedbackItemIdentifier ? ui_->feedbackItemView
                                                            : nullptr;
    if (view == nullptr) return nullptr;
    return itemForItemIdentifier(identifier, QString(), QString(), QString(), view);
}

OVToolbarItem* OVPreferencesWindowController::itemForItemIdentifier(const QString& identifier, const QString& label,
                                                                    const QString& paletteLabel, const QString& toolTip,
                                                                    const OVToolbarItem::Content& itemContent) {
    return new OVToolbarItem(identifier, label, paletteLabel, toolTip, itemContent, this);
}

// The meeting page saves its template on its own, as every window closing
// (this one too) tells it.
void OVPreferencesWindowController::windowWillCloseEvent() {
    if (auto block = std::exchange(windowWillCloseBlock, nullptr)) block();
}
