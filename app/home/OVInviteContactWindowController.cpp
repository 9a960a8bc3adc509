#include "app/home/OVInviteContactWindowController.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "client/account/OVLoginManager.h"
#include "app/kit/OVImageNamed.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVViewAdditions.h"
#include "ui_OVInviteContactWindowController.h"

namespace {
QString count(std::size_t n) { return QStringLiteral("已邀请%1人").arg(n); }
}  // namespace

OVInviteContactWindowController::OVInviteContactWindowController(std::vector<Orvane::GroupMember> contacts,
                                                                 std::vector<Orvane::GroupMember> meetingMembers,
                                                                 std::vector<Orvane::GroupMember> invited,
                                                                 QWidget* parent)
    : OVBaseWindowController(parent),
      ui_(std::make_unique<Ui::OVInviteContactWindowController>()),
      contactArray_(std::move(contacts)),
      meetingMembersArray_(std::move(meetingMembers)),
      inviteSelectArray_(std::move(invited)) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    ov_fixWindowSize(this);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    updateTitle();
    ui_->confirmButton->setStyleSheet(
        "QPushButton{background:#448AFF;border-radius:3.5px;color:white;padding:4px 14px;}");
    for (QWidget* line : {ui_->lineView, ui_->hLineView}) line->setStyleSheet("background:#DDDDDD;");
    for (QListWidget* t : {ui_->groupTableView, ui_->inviteTableView})
        t->setSelectionMode(QAbstractItemView::NoSelection);
    ui_->groupTableView->setIconSize(QSize(18, 18));
    fuzzySearchView_ = new OVFuzzySearchView(this);
    fuzzySearchView_->setContact(true);
    fuzzySearchView_->hide();
    fuzzySearchView_->selectedBlock = [this](const Orvane::GroupMember& m) {
        addInviteMember(m);
        ui_->searchTextField->setFocus();  // the text stays
    };
    ui_->groupTitleLabel->setText(contactArray_.empty()
                                      ? QString()
                                      : QStringLiteral("%1(%2)")
                                            .arg(QString::fromStdString(contactArray_.front().groupname()))
                                            .arg(contactArray_.size()));
    connect(ui_->groupTableView, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = ui_->groupTableView->row(item);
        if (row >= 0 && row < static_cast<int>(contactArray_.size()))
            addInviteMember(contactArray_[static_cast<std::size_t>(row)]);
    });
    connect(ui_->searchTextField, &QLineEdit::textChanged, this, &OVInviteContactWindowController::startLocalSearch);
    connect(ui_->confirmButton, &QPushButton::clicked, this, &OVInviteContactWindowController::confirmButtonAction);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &OVInviteContactWindowController::cancelButtonAction);
    reloadTables();
}

OVInviteContactWindowController::~OVInviteContactWindowController() = default;

void OVInviteContactWindowController::updateTitle() {
    ui_->inviteTitleLabel->setText(count(inviteSelectArray_.size()));
}

bool OVInviteContactWindowController::containMember(const Orvane::GroupMember& member) const {
    for (const auto& m : inviteSelectArray_)
        if (m.member() == member.member()) return true;
    return false;
}

bool OVInviteContactWindowController::rowIsTicked(int i) const {
    return i >= 0 && i < static_cast<int>(contactArray_.size()) &&
           containMember(contactArray_[static_cast<std::size_t>(i)]);
}

void OVInviteContactWindowController::addInviteMember(const Orvane::GroupMember& r) {
    if (r.member() == OVLoginManager::sharedInstance()->uid()) {
        OVToast::showInView(this, "该用户已在会议中", OVToast::kDefaultDelay);
        return;
    }
    if (containMember(r)) {
        // The record itself when present, else the first with its uid.
        auto it =
            std::find_if(inviteSelectArray_.begin(), inviteSelectArray_.end(),
                         [&r](const Orvane::GroupMember& m) { return m.SerializeAsString() == r.SerializeAsString(); });
        if (it == inviteSelectArray_.end())
            it = std::find_if(inviteSelectArray_.begin(), inviteSelectArray_.end(),
                              [&r](const Orvane::GroupMember& m) { return m.member() == r.member(); });
        inviteSelectArray_.erase(it);
    } else {
        bool inMeeting = false;
        for (const auto& m : meetingMembersArray_) {
            if (m.member() != r.member()) continue;
            OVToast::showInView(this, "该用户已在会议中", OVToast::kDefaultDelay);
            inMeeting = true;
        }
        if (!inMeeting) inviteSelectArray_.push_back(r);
    }
    updateTitle();
    reloadTables();
}

void OVInviteContactWindowController::cancelInviteRow(int row) {
    if (row < 0 || row >= static_cast<int>(inviteSelectArray_.size())) return;
    inviteSelectArray_.erase(inviteSelectArray_.begin() + row);
    updateTitle();
    reloadTables();
}

void OVInviteContactWindowController::reloadTables() {
    ui_->groupTableView->clear();
    for (int i = 0; i < static_cast<int>(contactArray_.size()); ++i) {
        const QString image = rowIsTicked(i) ? QStringLiteral("icon_selected") : QStringLiteral("icon_unselected");
        auto* item = new QListWidgetItem(ov_iconNamed(image, QSize(18, 18)),
                                         QString::fromStdString(contactArray_[static_cast<std::size_t>(i)].nick()));
        item->setData(Qt::UserRole, image);
        item->setSizeHint(QSize(0, 35));
        ui_->groupTableView->addItem(item);
    }
    ui_->inviteTableView->clear();
    for (int i = 0; i < static_cast<int>(inviteSelectArray_.size()); ++i) {
        auto* item = new QListWidgetItem(ui_->inviteTableView);
        item->setSizeHint(QSize(0, 35));
        auto* cell = new QWidget;
        auto* h = new QHBoxLayout(cell);
        h->setContentsMargins(8, 0, 8, 0);
        auto* name = new QLabel(QString::fromStdString(inviteSelectArray_[static_cast<std::size_t>(i)].nick()), cell);
        name->setObjectName("nameLabel");
        auto* cancel = new QPushButton(QStringLiteral("×"), cell);
        cancel->setObjectName("cancelButton");
        cancel->setFlat(true);
        connect(cancel, &QPushButton::clicked, this, [this, i] { cancelInviteRow(i); });
        h->addWidget(name);
        h->addStretch();
        h->addWidget(cancel);
        ui_->inviteTableView->setItemWidget(item, cell);
    }
}

void OVInviteContactWindowController::startLocalSearch(const QString& text) {
    if (text.isEmpty()) {
        fuzzySearchView_->setDataSource({}, false);
        fuzzySearchView_->hide();
        return;
    }
    const std::string t = text.toStdString();
    std::vector<Orvane::GroupMember> found;
    for (const auto& m : contactArray_)
        if (m.mobile().find(t) != std::string::npos || m.email().find(t) != std::string::npos ||
            m.nick().find(t) != std::string::npos)
            found.push_back(m);
    fuzzySearchView_->setDataSource(found, text.contains('@'));
    if (found.empty()) {
        fuzzySearchView_->hide();
        return;
    }
    const QRect field = ui_->searchTextField->geometry();
    fuzzySearchView_->setGeometry(field.x(), field.bottom() + 1, field.width(),
                                  std::min(35 * static_cast<int>(found.size()) + 20, 200));
    fuzzySearchView_->show();
    fuzzySearchView_->raise();
}

void OVInviteContactWindowController::confirmButtonAction() {
    if (auto block = std::exchange(confirmInviteBlock, nullptr)) block(inviteSelectArray_);
    close();
}

void OVInviteContactWindowController::cancelButtonAction() { close(); }
