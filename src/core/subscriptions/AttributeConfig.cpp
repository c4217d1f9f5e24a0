/*
 * Maps a row's nesting flags to the name of the JSON object that holds its value in the endpoint
 * cache.
 */
#include "core/subscriptions/AttributeConfig.h"

// The first set flag wins, so a row with two flags would land in the earlier group. The result is
// a string literal: it is never null, needs no freeing, and callers can test its first character
// for "no group". A new flag needs its own test here, or its rows are stored at the top level.
const char * AttributeConfig::GroupKey() const
{
    // Tested in this order; a row sets at most one flag.
    if (isNestedInColorControl)
        return "colorcontrol";
    if (isNestedInIdentify)
        return "identify";
    if (isNestedInCO2)
        return "co2";
    if (isNestedInTemperature)
        return "temperature";
    if (isNestedInHumidity)
        return "humidity";
    if (isNestedInCO)
        return "co";
    if (isNestedInPM25)
        return "pm25";
    if (isNestedInPM1)
        return "pm1";
    if (isNestedInPM10)
        return "pm10";
    if (isNestedInNO2)
        return "no2";
    if (isNestedInOzone)
        return "ozone";
    if (isNestedInFormaldehyde)
        return "formaldehyde";
    if (isNestedInTVOC)
        return "tvoc";
    if (isNestedInRadon)
        return "radon";
    if (isNestedInWindowCovering)
        return "windowcovering";
    if (isNestedInThermostat)
        return "thermostat";
    if (isNestedInThermostatUi)
        return "thermostat-ui";
    if (isNestedInSmokeCoAlarm)
        return "smokecoalarm";
    return "";
}
