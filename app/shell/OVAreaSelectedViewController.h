#pragma once
// The area-code picker: the regions of the application's "region" data file
// with their calling codes, sorted by code, the chosen one marked; each
// choice goes to selectedBlock.

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>
#include <nlohmann/json.hpp>

#include "app/kit/OVBaseController.h"

class OVAreaSelectedCellView;

namespace Ui {
class OVAreaSelectedViewController;
}

class OVAreaSelectedViewController : public OVBaseViewController {
    Q_OBJECT
public:
    explicit OVAreaSelectedViewController(QWidget* parent = nullptr);
    ~OVAreaSelectedViewController() override;

    using SelectedBlock = std::function<void(std::int64_t code)>;
    const SelectedBlock& selectedBlock() const { return selectedBlock_; }
    void setSelectedBlock(SelectedBlock block) { selectedBlock_ = std::move(block); }
    std::int64_t selectedAreaCode() const { return selectedAreaCode_; }
    QString selectedAreaName() const { return selectedAreaName_; }
    const nlohmann::json& dataSource() const { return dataSource_; }
    int numberOfRowsInTableView() const { return static_cast<int>(dataSource_.size()); }
    // The cell of a row as the table shows it (every column has the same
    // cell); null for a row outside the list.
    OVAreaSelectedCellView* tableViewViewForTableColumn(int column, int row) const;
    // Chooses a row as a click does; the table always lets it be chosen.
    bool tableViewShouldSelectRow(int row);
    bool isLoaded() const { return loaded_; }
    // Whether a row carries the blue mark of the chosen region.
    bool isMarked(int row) const;

    // Reads the data file off the main thread; `done` gets the sorted records
    // (null when the file is unusable) on the main queue.
    static void loadAreaDataSource(std::function<void(nlohmann::json)> done);
    // The sorted records of a data file's text.
    static nlohmann::json sortedRegions(const std::string& text);

private:
    void reload();
    std::unique_ptr<Ui::OVAreaSelectedViewController> ui_;
    SelectedBlock selectedBlock_;
    nlohmann::json dataSource_ = nlohmann::json::array();
    std::int64_t selectedAreaCode_ = 86;
    QString selectedAreaName_ = QStringLiteral("中国");
    bool loaded_ = false;
};
