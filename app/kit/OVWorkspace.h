#pragma once
// Opening web addresses in the default browser (xdg-open through Qt); tests
// install their own opener.

#include <functional>
#include <string>

class OVWorkspace {
public:
    static void openURL(const std::string& url);
    static void setOpener(std::function<void(const std::string&)> opener);
};
