#pragma once
// One row of the area-code picker: the calling code and the region's name.

#include <memory>

#include <QWidget>

class QLabel;
namespace Ui {
class OVAreaSelectedCellView;
}

// The identifier the picker's table makes its cells under.
inline constexpr const char* kAreaSelectedCellIdentifier = "kAreaSelectedCellIdentifier";

class OVAreaSelectedCellView : public QWidget {
    Q_OBJECT
public:
    explicit OVAreaSelectedCellView(QWidget* parent = nullptr);
    ~OVAreaSelectedCellView() override;

    QLabel* areaCodeLabel() const;
    QLabel* areaNameLabel() const;

private:
    std::unique_ptr<Ui::OVAreaSelectedCellView> ui_;
};
