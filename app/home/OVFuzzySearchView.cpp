#include "app/home/OVFuzzySearchView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

OVFuzzySearchView::OVFuzzySearchView(QWidget* parent) : QFrame(parent) {
    setObjectName("fuzzySearchView");
    setStyleSheet("QFrame#fuzzySearchView{background:white;border-radius:4px;border:1px solid #DDDDDD;}");
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 6, 0, 6);
    titleLabel_ = new QLabel(tr("搜索结果"), this);
    titleLabel_->setStyleSheet("color:rgba(0,0,0,77);padding-left:10px;");
    tableView_ = new QListWidget(this);
    tableView_->setFrameShape(QFrame::NoFrame);
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    v->addWidget(titleLabel_);
    v->addWidget(tableView_);
    connect(tableView_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { shouldSelectRow(tableView_->row(item)); });
}

void OVFuzzySearchView::setDataSource(std::vector<Orvane::GroupMember> members, bool isEmail) {
    data_ = std::move(members);
    isEmail_ = isEmail;
    reload();
}

void OVFuzzySearchView::setContact(bool contact) {
    contact_ = contact;
    if (contact) titleLabel_->hide();
}

std::pair<QString, QString> OVFuzzySearchView::rowTexts(int i) const {
    if (i < 0 || i >= static_cast<int>(data_.size())) return {};
    const auto& m = data_[static_cast<std::size_t>(i)];
    std::string number = isEmail_ ? m.email() : m.mobile();
    if (number.empty()) number = m.nick();
    const QString name = !contact_ && m.member() != 0 ? QString::fromStdString(m.nick()) : QString();
    return {QString::fromStdString(number), name};
}

void OVFuzzySearchView::reload() {
    tableView_->clear();
    for (int i = 0; i < static_cast<int>(data_.size()); ++i) {
        auto* item = new QListWidgetItem(tableView_);
        item->setSizeHint(QSize(0, 35));
        auto* cell = new QWidget;
        auto* h = new QHBoxLayout(cell);
        h->setContentsMargins(10, 0, 10, 0);
        const auto [number, name] = rowTexts(i);
        auto* numberLabel = new QLabel(number, cell);
        numberLabel->setObjectName("numberLabel");
        auto* nameLabel = new QLabel(name, cell);
        nameLabel->setObjectName("nameLabel");
        nameLabel->setStyleSheet("color:rgba(0,0,0,128);");
        h->addWidget(numberLabel);
        h->addStretch();
        h->addWidget(nameLabel);
        tableView_->setItemWidget(item, cell);
    }
}

bool OVFuzzySearchView::shouldSelectRow(int i) {
    if (i < 0 || i >= static_cast<int>(data_.size())) return true;
    if (isHidden()) return false;
    hide();
    const auto chosen = data_[static_cast<std::size_t>(i)];
    if (selectedBlock) selectedBlock(chosen);
    return true;
}
