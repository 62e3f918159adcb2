// Ids of the string table (resources/strings.tsv).
#pragma once

#include <cstdint>

namespace pellumbra {

constexpr uint16_t kStrSetupErrorCaption = 4;
constexpr uint16_t kStrCannotLoadRapi = 7;
constexpr uint16_t kStrNoAppManagerPath = 8;
constexpr uint16_t kStrFailedToLaunch = 17;
constexpr uint16_t kStrFailedToCreateFile = 22;
constexpr uint16_t kStrModelPackageUrl = 23;
constexpr uint16_t kStrProductName = 25;
constexpr uint16_t kStrUnsupportedDevice = 26;
constexpr uint16_t kStrSetupAlreadyRunning = 27;
constexpr uint16_t kStrCancelDownloadQuestion = 1030;
constexpr uint16_t kStrDownloadCaption = 1031;
constexpr uint16_t kStrDownloadErrorCaption = 1032;
constexpr uint16_t kStrInternetErrorFormat = 1033;
constexpr uint16_t kStrDownloadingFrom = 1034;
constexpr uint16_t kStrSendRequestFailed = 1035;
constexpr uint16_t kStrGetObjectFailed = 1036;
constexpr uint16_t kStrBadDownloadUrl = 1037;
constexpr uint16_t kStrOpenInternetFailed = 1038;
constexpr uint16_t kStrConnectFailed = 1039;
constexpr uint16_t kStrDownloadFailed = 1040;
constexpr uint16_t kStrTimeLeftMinutes = 1041;
constexpr uint16_t kStrTimeLeftSeconds = 1042;
constexpr uint16_t kStrPocketPcLabel = 1043;
constexpr uint16_t kStrSmartphoneLabel = 1044;

}  // namespace pellumbra
