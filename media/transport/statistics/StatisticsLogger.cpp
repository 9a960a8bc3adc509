#include "media/transport/statistics/StatisticsLogger.h"

#include <initializer_list>
#include <utility>

#include "media/transport/common/log/Logger.h"
#include "media/transport/common/net/MediaUtils.h"
#include "media/transport/common/tools/PooledStrStream.h"

namespace {

using Map = StatisticsLogger::Map;
using Entry = std::pair<const char*, uint32_t>;

// "label value" entries, each followed by the joiner.
void entries(StrStream& s, Map& m, std::initializer_list<Entry> list, const char* joiner = ", ") {
    for (const auto& [label, key] : list) s << label << " " << m[key] << joiner;
}

void logLine(int level, StrStream& s) { Logger::m_instance.logger(level, "%s", s.str()); }

}  // namespace

void StatisticsLogger::printReceiverQualityStatics(const std::string& streamKey, uint32_t speakerUid,
                                                   uint32_t publisherId, Map& a, Map& b, bool usingP2p) {
    PooledStrStream p;
    StrStream& s = *p;
    s << "[videoStatics]"
      << " Q dl, " << streamKey.c_str() << ", "
      << "spk " << speakerUid << "-" << publisherId << ", ";
    entries(s, a,
            {{"vpl", 300},
             {"vlc", 301},
             {"recv", 397},
             {"pending", 398},
             {"toDecode", 399},
             {"decoded", 406},
             {"abortDecode", 450},
             {"toRender", 407},
             {"render", 408},
             {"vdc", 347},
             {"vrdc", 564},
             {"vLate", 519}});
    s << "sync " << static_cast<int>(a[310]) << ", ";
    entries(s, b, {{"hasVd", 320}, {"bps", 6}});
    entries(s, a, {{"fps", 356}});
    const uint32_t decodeUse = a[355];
    const uint32_t fps = a[356];
    s << "dps " << (decodeUse != 0 ? 1000u / decodeUse : fps) << ", ";
    entries(s, a, {{"dcUse", 355}, {"baQual", 523}, {"noRender", 524}, {"BRate", 357}, {"dsp", 358}, {"vlceb", 323}});
    entries(s, b,
            {{"rsd", 302},
             {"mrsd", 326},
             {"dcReq", 327},
             {"lateCnt", 303},
             {"tranDl", 322},
             {"playDl", 304},
             {"totalDl", 305},
             {"watchDl", 306},
             {"pendDl", 307},
             {"decodedSpent", 454},
             {"renderSpent", 475},
             {"totalRtt", 308}});
    entries(s, a, {{"minvj", 455}, {"maxvj", 456}, {"minvjt", 457}, {"vjc", 309}});
    entries(s, b, {{"allFlow", 311}, {"srvFlow", 312}});
    entries(s, a, {{"allVideo", 313}, {"srvVideo", 314}, {"payload", 410}});
    entries(s, b, {{"srvSignal", 315}});
    s << "lossR " << b[324] << " " << b[543] << ", ";
    entries(s, b, {{"rsFail", 330}});
    s << "recvRate " << b[390] << "/" << b[391] << ", ";
    entries(s, b, {{"maxTsDiff", 409}, {"maxRenderDl", 415}});
    s << "isp2p " << (usingP2p ? 1u : 0u) << ", ";
    entries(s, b, {{"subDl", 342}, {"IDl", 343}, {"fastDl", 344}, {"seqC", 341}});
    s << "rslt " << b[360] << "-" << b[359] << ", ";
    entries(s, b, {{"dcType", 361}});
    entries(s, a, {{"vmPend", 538}, {"net", 813}, {"spkT", 388}, {"lowlate", 452}});
    s << "uLoc " << a[925] << " ddm " << a[472] << " pdm " << a[473] << " rdm " << a[474];
    if (a.count(735) != 0) {
        s << ", maxnovideo " << a[735] << ", avgnovideo " << a[736] << ", maxbad5s " << a[737] << ", bad1min "
          << a[738];
    }
    logLine(10, s);
}

StrStream& StatisticsLogger::rtmpUpBaseStaticsToStr(Map& m, StrStream& s, uint32_t now) {
    s << "rtmp up now " << now << ", ";
    entries(s, m,
            {{"span", 528},
             {"rate", 7},
             {"flow(kb)", 552},
             {"c2032", 563},
             {"sdk", 500},
             {"trans", 565},
             {"appType", 518},
             {"client", 388},
             {"lbsIp", 378},
             {"apIp", 379},
             {"vip", 915},
             {"net", 813},
             {"cpuNum", 37},
             {"sysCpu", 38},
             {"appCpu", 39},
             {"sysMem", 425},
             {"appMem", 426},
             {"phys(mb)", 427}});
    return s;
}

StrStream& StatisticsLogger::speakerQualityStaticsToStr(Map& a, Map& b, Map& ext, StrStream& s) {
    entries(s, a, {{"vsc", 0}});
    entries(s, b, {{"arsc", 1}});
    entries(s, a, {{"fec", 87}, {"pad", 126}, {"ack", 3}});
    entries(s, b, {{"unack", 4}, {"nUnack", 98}});
    entries(s, a, {{"pubRate", 100}});
    entries(s, b, {{"dack", 34}});
    entries(s, a, {{"encoder", 125}});
    entries(s, b, {{"CR", 6}, {"avgCR", 112}, {"fps", 7}});
    s << "rslt " << b[360] << "-" << b[359] << ", ";
    entries(s, b,
            {{"send(kb)", 22},
             {"enc(kb)", 78},
             {"b(kb)", 23},
             {"s(kb)", 27},
             {"max(kb)", 24},
             {"BWAvg(kb)", 83},
             {"BWMin(kb)", 84},
             {"BWMax(kb)", 85},
             {"incomingBR(kb)", 86},
             {"beyond", 25},
             {"RTO", 33},
             {"rttAvg", 8},
             {"rttMin", 9},
             {"rttMax", 10}});
    entries(s, a, {{"rttVar", 11}, {"conver", 117}});
    entries(s, b,
            {{"encDlMax", 19},
             {"encDlAvg", 109},
             {"sendDl", 20},
             {"ackDl", 21},
             {"maxAckDl", 35},
             {"maxEnc2AckDl", 68},
             {"avgEnc2AckDl", 110},
             {"avgSendDl", 118},
             {"avgAckDl", 119},
             {"auth", 111},
             {"encJ", 29},
             {"capJ", 36}});
    entries(s, a, {{"rsc", 26}});
    entries(s, b, {{"unAckR", 28}, {"nUnAckR", 99}, {"status", 116}});
    entries(s, a, {{"capCnt", 55}, {"cs", 77}, {"CRC", 389}});
    entries(s, b, {{"psDlMax", 69}, {"psDlAvg", 71}});
    entries(s, a, {{"drops", 702}, {"droprs", 703}, {"fc", 729}, {"fq(LowDl", 730}});
    // The flow-queue figures stand inside the parenthesis "fq(" opened.
    entries(s, b, {{"In", 722}, {"Out", 723}, {"drop", 724}, {"dropP", 725}, {"waitI", 726}, {"avgDl", 727}});
    s << "maxDl " << b[728] << "), ";
    entries(s, a, {{"startPub", 120}, {"firstArrv", 113}, {"pub2ReqI", 114}, {"req2IArrv", 115}});
    entries(s, ext,
            {{"vu", 915},
             {"vp", 916},
             {"pa", 917},
             {"oa", 918},
             {"da", 920},
             {"uLoc", 925},
             {"at", 506},
             {"upS", 400},
             {"upL", 401},
             {"dlS", 402},
             {"dlL", 403}});
    s << "trans [" << ext[566] << ", " << ext[567] << "], ";
    s << "cpu "
      << "[" << ext[38] << "," << ext[39] << "," << ext[37] << "x], ";
    s << "mem "
      << "[" << ext[425] << "," << ext[426] << "], ";
    s << "st " << ext[569] << ", ";
    return s;
}

void StatisticsLogger::printP2pStatics(Map& st, Map& ext) {
    PooledStrStream p;
    StrStream& s = *p;
    entries(s, st,
            {{"send", 33},  {"ptsf", 1},   {"pvsf", 2},   {"stsf", 3},  {"svsf", 4},  {"senda", 45}, {"ptsfa", 41},
             {"pvsfa", 42}, {"stsfa", 43}, {"svsfa", 44}, {"suf", 5},   {"sdf", 6},   {"tvrf", 35},  {"svrf", 36},
             {"cvrf", 37},  {"tarf", 38},  {"carf", 39},  {"cpid", 40}, {"russ", 8},  {"muss", 9},   {"issu", 20},
             {"iwi", 21},   {"tpn", 22},   {"apn", 23},   {"ppn", 24},  {"iopo", 25}, {"wnpn", 26},  {"ten", 27},
             {"cen", 28},   {"trypn", 29}, {"pfn", 30},   {"udp", 31},  {"smd", 50},  {"smdp", 52},  {"alf", 51},
             {"stot", 10},  {"sft", 11},   {"sst", 12}});
    entries(s, ext, {{"spl", 80}, {"lpc", 81}, {"sc", 85}, {"rc", 86}, {"und", 89}});
    entries(s, st, {{"spsuf", 17}, {"spsdf", 18}, {"ssuf", 16}});
    for (const auto& [label, key] : {Entry{"ivpn", 13}, Entry{"iapn", 46}, Entry{"dvpn", 48}, Entry{"dapn", 49}})
        s << label << st[key] << ", ";
    entries(s, st, {{"sdkVer", 60}});
    s << "trans [" << st[62] << ", " << st[63] << "], "
      << "st " << st[569];
    Logger::m_instance.logger(2, "%s p2p dl %s", "[videoStatics]", s.str());
}

void StatisticsLogger::printViewerExtMapInfo(Map& m, uint8_t subType) {
    PooledStrStream p;
    StrStream& s = *p;
    auto bracket = [&](const char* label, std::initializer_list<uint32_t> keys, const char* close = "]") {
        s << ", " << label << " [";
        bool firstKey = true;
        for (uint32_t k : keys) {
            if (!firstKey) s << ",";
            firstKey = false;
            s << m[k];
        }
        s << close;
    };
    auto each = [&](std::initializer_list<Entry> list) {
        for (const auto& [label, key] : list) s << ", " << label << " " << m[key];
    };
    auto ip = [&](const char* label, uint32_t key) {
        s << ", " << label << " " << MediaUtils::ipToString(m[key]).c_str();
    };
    s << "[videoStatics]"
      << " ext " << m[526];
    each({{"sdkVer", 500}, {"ct", 471}});
    s << ",at " << m[518];
    each({{"psv", 527},
          {"intvl", 528},
          {"asr", 328},
          {"rsr", 329},
          {"avgrto", 331},
          {"mrto", 380},
          {"mfrto", 546},
          {"mdlrsi", 332}});
    s << " mdlnrsi " << m[542];
    each({{"dup", 333}, {"mdcu", 346}, {"area", 506}});
    bracket("tcpRtt", {365, 544, 364, 363});
    bracket("udpRtt", {369, 545, 368, 367});
    bracket("tcpDis", {370, 371});
    bracket("udpDis", {372, 373});
    each({{"tcplt", 505}, {"udplt", 502}, {"tcpto", 503}, {"udpto", 504}, {"vlr", 525}, {"ahdc", 376}});
    s << ", rssiVer " << static_cast<int>(m[535]) << ", rssiMin " << static_cast<int>(m[536]);
    each({{"maxSeqGap", 539},
          {"invalid", 562},
          {"max1sRst", 540},
          {"forceConn", 513},
          {"vu", 915},
          {"vp", 916},
          {"pa", 917},
          {"oa", 918},
          {"da", 920},
          {"uLoc", 925},
          {"us", 400},
          {"ul", 401},
          {"ds", 402},
          {"dl", 403}});
    s << ", trans [" << m[566] << ", " << m[567] << "]";
    each({{"st", 569}});
    bracket("cpu", {38, 39, 37}, "x]");
    bracket("mem", {425, 426});
    s << ", subType " << static_cast<unsigned>(subType);
    each({{"netDet", 121}, {"netType", 122}, {"appmbf", 570}});
    ip("vpIP", 563);
    ip("vpWanIp", 572);
    ip("localIp", 571);
    each({{"tf", 581}});
    logLine(2, s);
}

void StatisticsLogger::print1MinQuality(Map& ext, uint32_t secs) {
    if (secs % 60 != 0) return;
    PooledStrStream p;
    StrStream& s = *p;
    s << "[videoStatics]"
      << " Q dl 1 min, ";
    s << "maxNoVideoIntv " << ext[549] << " maxBadQ5s " << ext[720] << " maxBadQ1Min " << ext[721];
    logLine(10, s);
}

void StatisticsLogger::print5MinQuality(Map& ext, uint32_t secs) {
    if (secs % 300 != 0) return;
    PooledStrStream p;
    StrStream& s = *p;
    s << "[videoStatics]"
      << " Q dl 5 min, ";
    const Entry list[] = {{"intv", 529},       {"lossCnt", 321},   {"lossR", 325},       {"vq", 345},
                          {"vuq", 568},        {"rsq", 392},       {"dd", 531},          {"maxSeqGap", 530},
                          {"max1sRsd", 541},   {"tcpDis", 533},    {"udpDis", 534},      {"maxNoVIntv", 549},
                          {"avgNoVIntv", 550}, {"maxBadQ5s", 720}, {"maxBadQ1Min", 721}, {"lowlate", 453}};
    bool firstEntry = true;
    for (const auto& [label, key] : list) {
        if (!firstEntry) s << " ";
        firstEntry = false;
        s << label << " " << ext[key];
    }
    logLine(2, s);
}
