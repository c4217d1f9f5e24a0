// One row of the subscribed-attribute table (which attribute, where its value
// lives in an endpoint's attribute cache, how it is decoded) and the decoded
// value of one report.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

struct AttributeConfig
{
    // The alternative index of `CallbackValue` that a row's values take.
    enum DataType : uint8_t
    {
        BOOL   = 0,
        UINT8  = 1,
        UINT16 = 2,
        UINT32 = 3,
        INT16  = 4,
        FLOAT  = 5,
    };

    uint32_t clusterId = 0;
    uint32_t attributeId = 0;
    std::string storageKey;
    DataType dataType = BOOL;
    // At most one is set: the value then sits in that group's nested object.
    bool isNestedInColorControl = false;
    bool isNestedInIdentify = false;
    bool isNestedInCO2 = false;
    bool isNestedInTemperature = false;
    bool isNestedInHumidity = false;
    bool isNestedInCO = false;
    bool isNestedInPM1 = false;
    bool isNestedInPM25 = false;
    bool isNestedInPM10 = false;
    bool isNestedInNO2 = false;
    bool isNestedInOzone = false;
    bool isNestedInFormaldehyde = false;
    bool isNestedInTVOC = false;
    bool isNestedInRadon = false;
    bool isNestedInWindowCovering = false;
    bool isNestedInThermostat = false;
    bool isNestedInThermostatUi = false;
    bool isNestedInSmokeCoAlarm = false;
    bool triggersStatusEvent = false;

    // The nested object's name, or "" for a row stored at the top level.
    const char * GroupKey() const;
};

// Index of the held alternative == the row's DataType.
using CallbackValue = std::variant<bool, uint8_t, uint16_t, uint32_t, int16_t, float>;

// What one report carried: a value, a null (the device has no value for the
// attribute now), or nothing usable (wrong type, out of range, malformed).
struct DecodedAttribute
{
    enum class Outcome
    {
        Value,
        Null,
        Failed,
    };

    Outcome outcome = Outcome::Failed;
    CallbackValue value; // meaningful only for Outcome::Value

    bool HasValue() const { return outcome == Outcome::Value; }
    bool IsNull() const { return outcome == Outcome::Null; }
    bool Failed() const { return outcome == Outcome::Failed; }
};
