// Answers the scripts' questions about the machine: network reachability,
// the number of screens and the display name of a path. The drive, graphics
// card and power queries have fixed answers on this platform.
#pragma once

#include "bridge/PyCallback.h"
#include "bridge/BindingTypes.h"

class PyDeviceDetector : public PyCallback {
public:
    PyDeviceDetector();
    virtual ~PyDeviceDetector();

    // Stores the callable (None clears it); nothing calls it. Always 1.
    BOOL SetDetectorCallback(PyObject* callback);

    // Fixed answers; the arguments are ignored. Texts are new str objects.
    PyObject* GetCDROMType(BYTE drive);
    PyObject* GetDriveType(BYTE drive);
    PyObject* GetDiscType(BYTE drive);
    PyObject* GetLogicalDriveStr();
    PyObject* GetDriveFriendlyName(BYTE drive);

    // The display name of `path`; no path or an empty one names "/", and a
    // path without a leading "/" gets one.
    PyObject* GetDriveFriendlyNameStr(const WCHAR* path);

    PyObject* GetDriveFactoryName(BYTE drive);
    PyObject* GetDeviceBusType(BYTE drive);
    BOOL CheckIsDVDOnHDD(const WCHAR* path);
    BOOL ChangeDoorStatus(BYTE drive, BOOL open);
    BOOL IsDiscDriveEmpty(BYTE drive);

    // The number of screens; 0 when the display fails, breaks or does not
    // answer in time. The interpreter lock is given up while it asks.
    DWORD DetectTwinViewMode();

    DWORD GetVGASpecialCaps();
    DWORD GetVGASpecialSetting();
    BOOL SetVGASpecialSetting(DWORD setting);
    PyObject* GetVGAIdentifier();

    // 1 when the network can be used now (the kernel routes the network at
    // large off the machine, over IPv4 or else over IPv6), else 0.
    BOOL IsInternetConnected();

    BYTE GetACLineStatus();

    // Not offered to the scripts; every one answers 0.
    int IsAudioCD(BYTE drive);
    int IsDVDVideo(BYTE drive);
    int IsDVDAudio(BYTE drive);
    int IsWMVHDDVD(BYTE drive);
    int VerifyVCDVersion(BYTE drive);
    int VerifySVCDVersion(BYTE drive);
    int IsDVDVR(BYTE drive);
    int IsFileExist(const char* path);
    int IsFileExist(const wchar_t* path);
};
