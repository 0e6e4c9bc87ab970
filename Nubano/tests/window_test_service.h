#pragma once
// For window test programs that talk to the stand-in service: the whole program runs in a
// program folder of its own, with "./Localcfg.ini" pointing at an in-process gateway on
// 127.0.0.1 whose test CA this process trusts.
#include <QString>

#include "nbservice/GatewayServer.h"

namespace WindowTest {

nbservice::GatewayServer& gateway();
// The working folder, holding Localcfg.ini, Config.ini and clientInfo.ini.
QString programFolder();
// Writes "./clientInfo.ini"; read once, at the client information's first use. The environment
// writes the installed version V1.000.5.1.R and the accepted privacy policy V1.000.1.0.R.
void writeClientInfo(const QString& version, const QString& privacyPolicyVersion);

}  // namespace WindowTest
