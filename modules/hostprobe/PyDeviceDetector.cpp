/*
 * Answers host queries, largely with constants, and asks the platform for three of them. A path's
 * display name goes from wide text through UTF-8 to the platform and back into a bounded buffer.
 * The screen count is taken with the interpreter lock given up. The connection query hands a
 * lookup to ConnectedOverIPv4OrIPv6, which decides which families to ask and what their flags
 * mean.
 */
#include "modules/hostprobe/PyDeviceDetector.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cwchar>
#include <string>

#include "bridge/DebugLog.h"
#include "bridge/TextConversions.h"
#include "modules/hostprobe/ConnectionRule.h"
#include "platform/displayname/DisplayName.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/screens/Screens.h"

namespace {

// Gives the caller a new reference, or null with the Python error set when the str cannot be made.
PyObject* wideText(const wchar_t* text) { return PyUnicode_FromWideChar(text, Py_ssize_t(std::wcslen(text))); }

// The display name is copied into a buffer of this many units, its
// terminating zero included; a longer name is cut.
constexpr size_t kDisplayNameUnits = 1024;

}  // namespace

PyDeviceDetector::PyDeviceDetector() { d_init("PyDeviceDetector"); }

PyDeviceDetector::~PyDeviceDetector() {}

BOOL PyDeviceDetector::SetDetectorCallback(PyObject* callback) {
    SetCallback(callback);
    return 1;
}

PyObject* PyDeviceDetector::GetCDROMType(BYTE) { return wideText(L"DRIVE UNKNOWN"); }
PyObject* PyDeviceDetector::GetDriveType(BYTE) { return wideText(L"DRIVE UNKNOWN"); }
PyObject* PyDeviceDetector::GetDiscType(BYTE) { return wideText(L"DISC DATA"); }
PyObject* PyDeviceDetector::GetLogicalDriveStr() { Py_RETURN_NONE; }
PyObject* PyDeviceDetector::GetDriveFriendlyName(BYTE) { return wideText(L"DISC UNKNOWN"); }

PyObject* PyDeviceDetector::GetDriveFriendlyNameStr(const WCHAR* path) {
    std::wstring name;
    {
        PlatformStringRef text = convertWideCharStringToNSString(path);
        // Text the platform refuses names nothing: the empty name.
        if (text) {
            std::string utf8 = text->utf8();
            // On empty text compare finds no "/" either, so "" becomes "/"; likewise "a/b" becomes
            // "/a/b", while "/a" stays as it is.
            if (utf8.compare(0, 1, "/") != 0) utf8 = "/" + utf8;
            name = convertNSStringToCppStdWString(
                platform::PlatformString::fromUtf8(platform::DisplayNameAtPath(utf8)));
        }
    }
    // Zero-filled because wstring::copy writes no terminator: at most 1023 units are copied, so
    // the last one stays zero and wcslen stops inside the buffer.
    wchar_t buffer[kDisplayNameUnits] = {};
    name.copy(buffer, kDisplayNameUnits - 1);
    return PyUnicode_FromWideChar(buffer, Py_ssize_t(std::wcslen(buffer)));
}

PyObject* PyDeviceDetector::GetDriveFactoryName(BYTE) { Py_RETURN_NONE; }
PyObject* PyDeviceDetector::GetDeviceBusType(BYTE) { return wideText(L"BUS UNKNOWN"); }
BOOL PyDeviceDetector::CheckIsDVDOnHDD(const WCHAR*) { return 0; }
BOOL PyDeviceDetector::ChangeDoorStatus(BYTE, BOOL) { return 0; }
BOOL PyDeviceDetector::IsDiscDriveEmpty(BYTE) { return 1; }

DWORD PyDeviceDetector::DetectTwinViewMode() {
    // Talking to the display server can wait (up to its timeouts) on a
    // server that is slow or wedged; other threads run meanwhile.
    PyAutoUnlock unlock;
    // The count is worked out before `unlock` is destroyed, so the lock is held again when the
    // caller gets it; nothing in between may touch Python objects.
    return DWORD(platform::ListScreens().size());
}

DWORD PyDeviceDetector::GetVGASpecialCaps() { return 0; }
DWORD PyDeviceDetector::GetVGASpecialSetting() { return 0; }
BOOL PyDeviceDetector::SetVGASpecialSetting(DWORD) { return 0; }
PyObject* PyDeviceDetector::GetVGAIdentifier() { Py_RETURN_NONE; }

BOOL PyDeviceDetector::IsInternetConnected() {
    // 0.0.0.0, then ::, port 0: is there a way out at all.
    return ConnectedOverIPv4OrIPv6([](int family, uint32_t* flags) {
        // sockaddr_storage has room for either family's address, and zero-filling it leaves both
        // address and port zero, so only the family needs setting.
        sockaddr_storage zeroAddress{};
        zeroAddress.ss_family = sa_family_t(family);
        // The length follows the family's own structure, not the larger storage.
        socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        auto reachability = platform::NetworkReachability::CreateWithAddress(
            reinterpret_cast<const sockaddr*>(&zeroAddress), length);
        // A null reachability object reads as flags that cannot be had, so a failure for IPv4
        // still lets IPv6 be asked.
        return reachability && reachability->GetFlags(flags);
    }) ? 1 : 0;
}

BYTE PyDeviceDetector::GetACLineStatus() { return 0; }

int PyDeviceDetector::IsAudioCD(BYTE) { return 0; }
int PyDeviceDetector::IsDVDVideo(BYTE) { return 0; }
int PyDeviceDetector::IsDVDAudio(BYTE) { return 0; }
int PyDeviceDetector::IsWMVHDDVD(BYTE) { return 0; }
int PyDeviceDetector::VerifyVCDVersion(BYTE) { return 0; }
int PyDeviceDetector::VerifySVCDVersion(BYTE) { return 0; }
int PyDeviceDetector::IsDVDVR(BYTE) { return 0; }
int PyDeviceDetector::IsFileExist(const char*) { return 0; }
int PyDeviceDetector::IsFileExist(const wchar_t*) { return 0; }
