#include "app/shell/OVAreaSelectedViewController.h"

#include <algorithm>

#include <QHeaderView>
#include <QLabel>
#include <QPointer>

#include "client/common/OVStringUtils.h"
#include "app/kit/OVColor.h"
#include "app/kit/OVRegionData.h"
#include "app/shell/OVAreaSelectedCellView.h"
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
    // The table's own highlight is off: the chosen region's cell is marked.
    ui_->tableView->setSelectionMode(QAbstractItemView::NoSelection);
    ui_->tableView->verticalHeader()->setDefaultSectionSize(32);
    connect(ui_->tableView, &QTableWidget::cellClicked, this, [this](int row, int) { tableViewShouldSelectRow(row); });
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

namespace {
const QColor& markColor() {
    static const QColor blue = ov_colorWithHexString("448AFF");
    return blue;
}
}  // namespace

void OVAreaSelectedViewController::reload() {
    auto* t = ui_->tableView;
    t->setRowCount(numberOfRowsInTableView());
    for (int row = 0; row < numberOfRowsInTableView(); ++row)
        for (int column = 0; column < t->columnCount(); ++column)
            t->setCellWidget(row, column, tableViewViewForTableColumn(column, row));
}

OVAreaSelectedCellView* OVAreaSelectedViewController::tableViewViewForTableColumn(int, int row) const {
    auto* cell = new OVAreaSelectedCellView;
    cell->setAutoFillBackground(false);
    if (row < 0 || row >= numberOfRowsInTableView()) return cell;
    const auto& r = dataSource_[row];
    const QString name = nameOf(r);
    // The list shows the bare code; the form's button adds the "+".
    cell->areaCodeLabel()->setText(QString::fromStdString(OVSafeString(fieldOf(r, "PhoneAreaCode"))));
    cell->areaNameLabel()->setText(name);
    // Code and name both: of the regions sharing a code only the chosen one.
    if (codeOf(r) == selectedAreaCode_ && name == selectedAreaName_) {
        QPalette p = cell->palette();
        p.setColor(QPalette::Window, markColor());
        cell->setPalette(p);
        cell->setAutoFillBackground(true);
    }
    return cell;
}

bool OVAreaSelectedViewController::isMarked(int row) const {
    auto* cell = qobject_cast<OVAreaSelectedCellView*>(ui_->tableView->cellWidget(row, 0));
    return cell && cell->autoFillBackground() && cell->palette().color(QPalette::Window) == markColor();
}

// A row outside the list keeps the marked region; the owner still hears the
// choice, with the code it already has.
bool OVAreaSelectedViewController::tableViewShouldSelectRow(int row) {
    if (row >= 0 && row < numberOfRowsInTableView()) {
        const auto& r = dataSource_[row];
        selectedAreaCode_ = codeOf(r);
        selectedAreaName_ = nameOf(r);
    }
    reload();
    if (selectedBlock_) selectedBlock_(selectedAreaCode_);
    return true;
}
