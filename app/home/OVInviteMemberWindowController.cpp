#include "app/home/OVInviteMemberWindowController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include "client/account/OVLoginManager.h"
#include "client/common/OVStringUtils.h"
#include "app/home/OVInviteContactWindowController.h"
#include "app/kit/OVLoading.h"
#include "app/kit/OVToast.h"
#include "app/kit/OVViewAdditions.h"
#include "service_middleware/requests/OVMeetingServices.h"
#include "service_middleware/requests/OVUserGroupServices.h"
#include "ui_OVInviteMemberWindowController.h"

// ---- the grid ----

OVInviteMemberTableView::OVInviteMemberTableView(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableWidget(0, 3, this);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setColumnWidth(0, 117);
    table_->setColumnWidth(1, 117);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->setDefaultSectionSize(30);
    table_->setStyleSheet("QTableWidget{background:rgba(0,0,0,25);}");
    v->addWidget(table_);
}

void OVInviteMemberTableView::setDataSource(std::vector<Orvane::GroupMember> members) {
    data_ = std::move(members);
    reload();
}

QString OVInviteMemberTableView::slotText(int row, int column) const {
    const std::size_t index = static_cast<std::size_t>(row) * 3 + static_cast<std::size_t>(column);
    return index < data_.size() ? QString::fromStdString(data_[index].nick()) : QString();
}

void OVInviteMemberTableView::reload() {
    table_->clearContents();
    table_->setRowCount(static_cast<int>((data_.size() + 2) / 3));
    for (int r = 0; r < table_->rowCount(); ++r) {
        for (int c = 0; c < 3; ++c) {
            if (static_cast<std::size_t>(r) * 3 + static_cast<std::size_t>(c) >= data_.size()) continue;
            auto* pill = new QWidget;
            auto* h = new QHBoxLayout(pill);
            h->setContentsMargins(4, 4, 4, 4);
            auto* bg = new QFrame(pill);
            bg->setObjectName("bgView");
            bg->setStyleSheet("QFrame#bgView{background:white;border-radius:11px;}");
            auto* bh = new QHBoxLayout(bg);
            bh->setContentsMargins(8, 0, 2, 0);
            auto* name = new QLabel(slotText(r, c), bg);
            name->setObjectName("nameLabel");
            auto* clear = new QPushButton(QStringLiteral("×"), bg);
            clear->setObjectName("clearButton");
            clear->setFlat(true);
            clear->setFixedSize(18, 18);
            connect(clear, &QPushButton::clicked, this, [this, r, c] { cancelInviteMemberTableColumn(c, r); });
            bh->addWidget(name, 1);
            bh->addWidget(clear);
            h->addWidget(bg);
            table_->setCellWidget(r, c, pill);
        }
    }
}

void OVInviteMemberTableView::cancelInviteMemberTableColumn(int column, int row) {
    if (column < 0 || column > 2 || row < 0) return;
    const std::size_t index = static_cast<std::size_t>(row) * 3 + static_cast<std::size_t>(column);
    if (index >= data_.size()) return;
    auto copy = data_;
    copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(index));
    if (cancelInviteBlock) cancelInviteBlock(index);
    setDataSource(std::move(copy));
}

// ---- the window ----

OVInviteMemberWindowController* OVInviteMemberWindowController::showWindow(
    const Orvane::MeetingStatus& meeting, std::function<void(bool)> cancelInviteBlock) {
    auto* w = new OVInviteMemberWindowController(meeting);
    w->cancelInviteBlock = std::move(cancelInviteBlock);
    w->center();
    w->makeKeyAndOrderFront();
    return w;
}

OVInviteMemberWindowController::OVInviteMemberWindowController(const Orvane::MeetingStatus& meeting, QWidget* parent)
    : OVBaseWindowController(parent),
      ui_(std::make_unique<Ui::OVInviteMemberWindowController>()),
      meetingStatus_(meeting) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    ov_fixWindowSize(this);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    QPointer<OVInviteMemberWindowController> self(this);
    OVQueryGroupAllMemberService::getMyGroupAllMemberCompleted([self](const std::vector<Orvane::GroupMember>& members) {
        if (!self) return;
        self->groupmembersArray_ = members;
        self->groupsLoaded_ = true;
    });
    ui_->inviteMemberBgView->setStyleSheet("QWidget#inviteMemberBgView{background:rgba(0,0,0,10);border-radius:4px;}");
    ui_->inviteCountLabel->setStyleSheet("color:#999999;");
    ui_->contactButton->setStyleSheet("QPushButton{color:#448AFF;}");
    ui_->sendInviteButton->setStyleSheet(
        "QPushButton{background:#448AFF;border-radius:3.5px;color:white;padding:4px 14px;}");
    updateCount();
    fuzzySearchView_ = new OVFuzzySearchView(this);
    fuzzySearchView_->hide();
    fuzzySearchView_->selectedBlock = [this](const Orvane::GroupMember& r) {
        bool accepted = r.member() != 0;
        if (!accepted) {
            if (!r.email().empty())
                accepted = ov::isValidEmail(r.email());
            else if (!r.mobile().empty())
                accepted = ov::isMobilePhoneNumber(r.mobile());
            else
                accepted = true;
        }
        if (accepted)
            addInviteMember(r);
        else
            OVToast::showInView(this, "输入的字符串不是手机或邮箱", OVToast::kDefaultDelay);
        ui_->searchTextField->clear();
    };
    ui_->inviteMemberTableView->cancelInviteBlock = [this](std::size_t index) {
        if (index < invitedArray_.size())
            invitedArray_.erase(invitedArray_.begin() + static_cast<std::ptrdiff_t>(index));
        updateCount();
    };
    if (meetingStatus_.meetingid() != 0) {
        OVQueryMeetingMemberListService::getMeetingMemberList(
            meetingStatus_.meetingid(), [self](const std::vector<Orvane::MtgMemberStatus>& members) {
                if (!self) return;
                self->meetingMembersArray_.clear();
                for (const auto& m : members) {
                    Orvane::GroupMember g;
                    g.set_member(m.member());
                    g.set_name(m.name());
                    g.set_nick(m.name());
                    self->meetingMembersArray_.push_back(g);
                }
                self->membersLoaded_ = true;
            });
    } else {
        membersLoaded_ = true;
    }
    connect(ui_->searchTextField, &QLineEdit::textChanged, this, &OVInviteMemberWindowController::startLocalSearch);
    connect(ui_->contactButton, &QPushButton::clicked, this, &OVInviteMemberWindowController::contactButtonAction);
    connect(ui_->sendInviteButton, &QPushButton::clicked, this,
            &OVInviteMemberWindowController::sendInviteButtonAction);
    connect(ui_->cancelButton, &QPushButton::clicked, this, &OVInviteMemberWindowController::cancelButtonAction);
}

OVInviteMemberWindowController::~OVInviteMemberWindowController() = default;

OVInviteContactWindowController* OVInviteMemberWindowController::contactWindow() const {
    return qobject_cast<OVInviteContactWindowController*>(contactWindow_.data());
}

void OVInviteMemberWindowController::updateCount() {
    ui_->inviteMemberTableView->setDataSource(invitedArray_);
    ui_->inviteCountLabel->setText(QStringLiteral("已邀请%1人").arg(invitedArray_.size()));
}

Orvane::GroupMember OVInviteMemberWindowController::typedEntry(const QString& text) {
    Orvane::GroupMember g;
    g.set_member(0);
    g.set_nick(text.toStdString());
    if (text.contains('@'))
        g.set_email(text.toStdString());
    else
        g.set_mobile(text.toStdString());
    return g;
}

void OVInviteMemberWindowController::startLocalSearch(const QString& text) {
    if (text.isEmpty()) {
        fuzzySearchView_->setDataSource({}, false);
        fuzzySearchView_->hide();
        return;
    }
    const std::string t = text.toStdString();
    std::vector<Orvane::GroupMember> found{typedEntry(text)};
    for (const auto& m : groupmembersArray_)
        if (m.mobile().find(t) != std::string::npos || m.email().find(t) != std::string::npos) found.push_back(m);
    const QRect field = ui_->searchTextField->geometry();
    const QPoint at = ui_->searchTextField->parentWidget()->mapTo(this, QPoint(field.x(), field.bottom() + 1));
    fuzzySearchView_->setDataSource(found, text.contains('@'));
    fuzzySearchView_->setGeometry(at.x(), at.y(), field.width(),
                                  std::min(35 * static_cast<int>(found.size()) + 50, 200));
    fuzzySearchView_->show();
    fuzzySearchView_->raise();
}

void OVInviteMemberWindowController::addInviteMember(const Orvane::GroupMember& r) {
    if (r.member() == OVLoginManager::sharedInstance()->uid()) {
        OVToast::showInView(this, "该用户已在会议中", OVToast::kDefaultDelay);
        return;
    }
    bool skip = false;
    // Typed entries (uid 0) are never compared: the same address may go twice.
    if (r.member() != 0)
        for (const auto& m : invitedArray_) skip = skip || m.member() == r.member();
    // Nor are they taken for a meeting member: uid 0 there is an invitee
    // without an account, not whoever was typed.
    for (const auto& m : meetingMembersArray_) {
        if (r.member() == 0 || m.member() != r.member()) continue;
        OVToast::showInView(this, "该用户已在会议中", OVToast::kDefaultDelay);
        skip = true;
    }
    if (!skip) invitedArray_.push_back(r);
    updateCount();
}

void OVInviteMemberWindowController::contactButtonAction() {
    std::vector<Orvane::GroupMember> ticked;
    for (const auto& m : invitedArray_)
        if (m.member() != 0) ticked.push_back(m);
    auto* w = new OVInviteContactWindowController(groupmembersArray_, meetingMembersArray_, ticked);
    QPointer<OVInviteMemberWindowController> self(this);
    w->confirmInviteBlock = [self](const std::vector<Orvane::GroupMember>& members) {
        if (!self) return;
        for (const auto& m : members) self->addInviteMember(m);
    };
    contactWindow_ = w;
    w->center();
    w->makeKeyAndOrderFront();
}

std::vector<std::string> OVInviteMemberWindowController::memberList(const std::vector<Orvane::GroupMember>& invitees) {
    std::vector<std::string> out;
    for (const auto& m : invitees) {
        if (m.member() != 0)
            out.push_back(std::to_string(m.member()));
        else if (!m.email().empty())
            out.push_back(m.email());
        else if (!m.mobile().empty())
            out.push_back(m.mobile());
    }
    return out;
}

void OVInviteMemberWindowController::sendInviteButtonAction() {
    const auto list = memberList(invitedArray_);
    if (list.empty()) {
        OVToast::showInView(this, "还没有要邀请的人", OVToast::kDefaultDelay);
        return;
    }
    OVLoading::showLoading();
    QPointer<OVInviteMemberWindowController> self(this);
    OVMeetingInviteService::meetingInvite(meetingStatus_.meetingid(), list, [self](bool ok) {
        OVLoading::hideLoading();
        if (!self) return;
        if (!ok) {
            OVToast::showInView(self, "邀请失败，请重试", 2);
            return;
        }
        auto* toast = OVToast::showInView(self, "邀请成功", 2);
        auto done = [self] {
            if (self) self->finish(true);
        };
        if (toast)
            toast->completionBlock = done;
        else
            done();
    });
}

void OVInviteMemberWindowController::finish(bool ok) {
    auto block = std::exchange(cancelInviteBlock, nullptr);
    close();
    if (block) block(ok);
}

void OVInviteMemberWindowController::cancelButtonAction() { finish(false); }

bool OVInviteMemberWindowController::windowShouldClose() {
    if (auto block = std::exchange(cancelInviteBlock, nullptr)) block(false);
    return true;
}
