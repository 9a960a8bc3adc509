#include "media/engine/engine/LiveEngineSmartDns.h"

LiveEngineSmartDns::LiveEngineSmartDns() : m_delegate(ILiveEngineDnsDelegate::createDns()) {}

LiveEngineSmartDns::~LiveEngineSmartDns() {
    if (m_delegate) {
        m_delegate->release();
        m_delegate = nullptr;
    }
}

void LiveEngineSmartDns::setPreResolveHosts(const std::vector<std::string>& hosts) {
    if (m_delegate) m_delegate->setPreResolveHosts(hosts);
}

void LiveEngineSmartDns::getByName(const std::string& host, std::vector<std::string>& ips) {
    if (m_delegate) m_delegate->getByName(host, ips);
}
