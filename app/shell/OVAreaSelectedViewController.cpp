#include "app/shell/OVAreaSelectedViewController.h"

#include <algorithm>

#include <QHeaderView>
#include <QPointer>

#include "client/common/OVStringUtils.h"
#include "app/kit/OVRegionData.h"
#include "platform/dispatch/DispatchQueue.h"
#include "ui_OVAreaSelectedViewController.h"

namespace {
// A field of a region record; nothing for a value of the table that is no
// record (a text or a list), so such a row reads as one with neither code
// nor name instead of throwing on the loading queue.
nlohmann::json fieldOf(const nlohmann::json& record, const char* key) {
    if (!record.is_object()) return nullptr;
    auto it = record.find(key);
    return it == record.end() ? nlohmann::json() : *it;
}
std::int64_t codeOf(const nlohmann::json& record) {
    return std::atoll(OVSafeString(fieldOf(record, "PhoneAreaCode")).c_str());
}
QString nameOf(const nlohmann::json& record) {
    return QString::fromStdString(OVSafeString(fieldOf(record, "ChineseName")));
}
}  // namespace

OVAreaSelectedViewController::OVAreaSelectedViewController(QWidget* parent)
    : OVBaseViewController(parent), ui_(std::make_unique<Ui::OVAreaSelectedViewController>()) {
    ui_->setupUi(this);
    ui_->tableView->horizontalHeader()->hide();
    ui_->tableView->verticalHeader()->hide();
    ui_->tableView->horizontalHeader()->setStretchLastSection(true);
    ui_->tableView->setSelectionMode(QAbstractItemView::NoSelection);
    connect(ui_->tableView, &QTableWidget::cellClicked, this, [this](int row, int) { selectRow(row); });
    QPointer<OVAreaSelectedViewController> self(this);
    loadAreaDataSource([self](nlohmann::json rows) {
        if (!self) return;
        self->dataSource_ = rows.is_array() ? rows : nlohmann::json::array();
        self->loaded_ = true;
        self->reload();
    });
}

OVAreaSelectedViewController::~OVAreaSelectedViewController() = default;

nlohmann::json OVAreaSelectedViewController::sortedRegions(const std::string& text) {
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object() || !doc.contains("regionCodeMap") || !doc["regionCodeMap"].is_object()) return nullptr;
    nlohmann::json rows = nlohmann::json::array();
    for (auto& [k, v] : doc["regionCodeMap"].items()) rows.push_back(v);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const nlohmann::json& a, const nlohmann::json& b) { return codeOf(a) < codeOf(b); });
    return rows;
}

void OVAreaSelectedViewController::loadAreaDataSource(std::function<void(nlohmann::json)> done) {
    platform::DispatchQueue::global()->async([done] {
        nlohmann::json rows = sortedRegions(OVRegionData::readText());
        platform::DispatchQueue::main()->async([done, rows] { done(rows); });
    });
}

void OVAreaSelectedViewController::reload() {
    auto* t = ui_->tableView;
    t->setRowCount(numberOfRows());
    const QColor blue(0x44, 0x8A, 0xFF);
    for (int i = 0; i < numberOfRows(); ++i) {
        const auto& r = dataSource_[i];
        const QString name = nameOf(r);
        auto* code = new QTableWidgetItem(QString::fromStdString(OVSafeString(fieldOf(r, "PhoneAreaCode"))));
        auto* label = new QTableWidgetItem(name);
        if (codeOf(r) == selectedAreaCode_ && name == selectedAreaName_) {
            code->setBackground(blue);
            label->setBackground(blue);
        }
        t->setItem(i, 0, code);
        t->setItem(i, 1, label);
        t->setRowHeight(i, 32);
    }
}

bool OVAreaSelectedViewController::isMarked(int row) const {
    auto* item = ui_->tableView->item(row, 0);
    return item && item->background().color() == QColor(0x44, 0x8A, 0xFF) && item->background().style() != Qt::NoBrush;
}

// A row outside the list keeps the marked region; the owner still hears the
// choice, with the code it already has.
void OVAreaSelectedViewController::selectRow(int row) {
    if (row >= 0 && row < numberOfRows()) {
        const auto& r = dataSource_[row];
        selectedAreaCode_ = codeOf(r);
        selectedAreaName_ = nameOf(r);
    }
    reload();
    if (selectedBlock) selectedBlock(selectedAreaCode_);
}
