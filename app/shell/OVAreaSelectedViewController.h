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

namespace Ui {
class OVAreaSelectedViewController;
}

class OVAreaSelectedViewController : public OVBaseViewController {
    Q_OBJECT
public:
    explicit OVAreaSelectedViewController(QWidget* parent = nullptr);
    ~OVAreaSelectedViewController() override;

    std::function<void(std::int64_t code)> selectedBlock;
    std::int64_t selectedAreaCode() const { return selectedAreaCode_; }
    QString selectedAreaName() const { return selectedAreaName_; }
    const nlohmann::json& dataSource() const { return dataSource_; }
    int numberOfRows() const { return static_cast<int>(dataSource_.size()); }
    // Chooses a row as a click does.
    void selectRow(int row);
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
    nlohmann::json dataSource_ = nlohmann::json::array();
    std::int64_t selectedAreaCode_ = 86;
    QString selectedAreaName_ = QStringLiteral("中国");
    bool loaded_ = false;
};
