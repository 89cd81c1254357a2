#pragma once

// Status bytes of the BIOS disk service, as left in AH.
namespace pc {

constexpr int kStatusOk = 0x00;
constexpr int kStatusBadCommand = 0x01;
constexpr int kStatusAddressMarkNotFound = 0x02;
constexpr int kStatusWriteProtected = 0x03;
constexpr int kStatusSectorNotFound = 0x04;
constexpr int kStatusUnsupportedTrack = 0x0C;
constexpr int kStatusBadCrc = 0x10;
constexpr int kStatusCorrectedData = 0x11;
constexpr int kStatusControllerFailed = 0x20;
constexpr int kStatusSeekFailed = 0x40;
constexpr int kStatusNoDisk = 0x80;
constexpr int kStatusWriteFault = 0xCC;
constexpr int kStatusSenseFailed = 0xFF;

// Disk-service function numbers (AH).
constexpr int kFunctionReset = 0x00;
constexpr int kFunctionRead = 0x02;
constexpr int kFunctionWrite = 0x03;
constexpr int kFunctionFormat = 0x05;
constexpr int kFunctionSetDiskType = 0x17;
constexpr int kFunctionSetMediaType = 0x18;

}  // namespace pc
