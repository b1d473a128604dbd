%module HostProbe
%include "conventions.i"

%{
#include "modules/hostprobe/Cipher.h"
#include "modules/hostprobe/Cipher2.h"
#include "modules/hostprobe/PreventScreenSaver.h"
#include "modules/hostprobe/PyDeviceDetector.h"
#include "modules/hostprobe/SystemLocales.h"
%}

/* What the scripts see, in the order of the module's function table. The
   classes are declared here without their native base and without the
   native-only members, so that the scripts get exactly these functions. */

class PreventScreenSaver {
public:
    PreventScreenSaver();
    ~PreventScreenSaver();
};

class PyDeviceDetector {
public:
    PyDeviceDetector();
    virtual ~PyDeviceDetector();
    BOOL SetDetectorCallback(PyObject* callback);
    PyObject* GetCDROMType(BYTE drive);
    PyObject* GetDriveType(BYTE drive);
    PyObject* GetDiscType(BYTE drive);
    PyObject* GetLogicalDriveStr();
    PyObject* GetDriveFriendlyName(BYTE drive);
    PyObject* GetDriveFriendlyNameStr(WCHAR const* path);
    PyObject* GetDriveFactoryName(BYTE drive);
    PyObject* GetDeviceBusType(BYTE drive);
    BOOL CheckIsDVDOnHDD(WCHAR const* path);
    BOOL ChangeDoorStatus(BYTE drive, BOOL open);
    BOOL IsDiscDriveEmpty(BYTE drive);
    DWORD DetectTwinViewMode();
    DWORD GetVGASpecialCaps();
    DWORD GetVGASpecialSetting();
    BOOL SetVGASpecialSetting(DWORD setting);
    PyObject* GetVGAIdentifier();
    BOOL IsInternetConnected();
    BYTE GetACLineStatus();
};

PyObject* getSystemLocales();

class Cipher {
public:
    Cipher();
    virtual ~Cipher();
    PyObject* SetParam(PyObject* param);
    PyObject* Encode(PyObject* text);
    PyObject* Decode(PyObject* text);
};

class Cipher2 {
public:
    Cipher2();
    virtual ~Cipher2();
    PyObject* Encode(PyObject* text);
    PyObject* Decode(PyObject* text);
};
