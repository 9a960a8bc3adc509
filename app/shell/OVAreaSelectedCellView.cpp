#include "app/shell/OVAreaSelectedCellView.h"

#include "ui_OVAreaSelectedCellView.h"

OVAreaSelectedCellView::OVAreaSelectedCellView(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::OVAreaSelectedCellView>()) {
    ui_->setupUi(this);
    setObjectName(kAreaSelectedCellIdentifier);
}

OVAreaSelectedCellView::~OVAreaSelectedCellView() = default;

QLabel* OVAreaSelectedCellView::areaCodeLabel() const { return ui_->areaCodeLabel; }
QLabel* OVAreaSelectedCellView::areaNameLabel() const { return ui_->areaNameLabel; }
