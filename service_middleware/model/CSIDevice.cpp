#include "service_middleware/model/CSIDevice.h"

#include "framework/registry/ATHDeviceModel.h"

std::string CSIDevice::modelName() { return ATHDeviceModel::modelName(); }
std::string CSIDevice::systemVersion() { return ATHDeviceModel::systemVersion(); }
nlohmann::json CSIDevice::valueInPlistForKey(const std::string& key) { return ATHDeviceModel::valueInPlistForKey(key); }
std::string CSIDevice::appVersion() { return ATHDeviceModel::appVersion(); }
std::string CSIDevice::appBuild() { return ATHDeviceModel::appBuild(); }
std::string CSIDevice::appBundleId() { return ATHDeviceModel::appBundleId(); }
std::string CSIDevice::countryCode() { return ATHDeviceModel::countryCode(); }
std::string CSIDevice::languageCode() { return ATHDeviceModel::languageCode(); }
