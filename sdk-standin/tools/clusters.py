# The clusters the stand-in knows, as the Matter specification defines them:
# the one table from which gen_clusters.py writes the cluster-object headers
# (app-common/zap-generated/) and the simulator's schema (sim/src/ClusterSchemas.cpp).
#
# Types: bool, uint8..uint64, int8..int64, single, double, enum8 (or enum8:Name
# for a named enumeration of the cluster), bitmap8/16/32, string, octets,
# vendor_id, fabric_idx, cluster_id, endpoint_no, devtype_id, node_id,
# fabric_id, epoch_s, struct:Name, list:<type>. Flags: N nullable, O optional,
# W writable, T timed, F fabric-scoped (lists of fabric-scoped structures).


class Field:
    def __init__(self, name, tag, type, flags=''):
        self.name, self.tag, self.type, self.flags = name, tag, type, flags


class Struct:
    def __init__(self, name, fields, fabric_scoped=False):
        self.name, self.fields, self.fabric_scoped = name, fields, fabric_scoped


class Attr:
    def __init__(self, name, id, type, flags=''):
        self.name, self.id, self.type, self.flags = name, id, type, flags


class Cmd:
    def __init__(self, name, id, fields=(), timed=False, response=None):
        self.name, self.id, self.fields, self.timed, self.response = name, id, list(fields), timed, response


class Resp:
    def __init__(self, name, id, fields=()):
        self.name, self.id, self.fields = name, id, list(fields)


class Event:
    def __init__(self, name, id, fields=(), priority='Info'):
        self.name, self.id, self.fields, self.priority = name, id, list(fields), priority


class Enum:
    def __init__(self, name, base, values):
        self.name, self.base, self.values = name, base, values


class Cluster:
    def __init__(self, name, id, revision, attributes=(), commands=(), responses=(), events=(), structs=(), enums=(),
                 features=()):
        self.name, self.id, self.revision = name, id, revision
        self.attributes, self.commands, self.responses = list(attributes), list(commands), list(responses)
        self.events, self.structs, self.enums, self.features = list(events), list(structs), list(enums), list(features)


def measurement(name, id, value_type):
    return Cluster(name, id, 3, attributes=[
        Attr('MeasuredValue', 0x0000, value_type, 'N'),
        Attr('MinMeasuredValue', 0x0001, value_type, 'N'),
        Attr('MaxMeasuredValue', 0x0002, value_type, 'N'),
        Attr('Tolerance', 0x0003, 'uint16'),
    ])


def concentration(name, id):
    return Cluster(name, id, 3, attributes=[
        Attr('MeasuredValue', 0x0000, 'single', 'N'),
        Attr('MinMeasuredValue', 0x0001, 'single', 'N'),
        Attr('MaxMeasuredValue', 0x0002, 'single', 'N'),
        Attr('PeakMeasuredValue', 0x0003, 'single', 'N'),
        Attr('PeakMeasuredValueWindow', 0x0004, 'uint32'),
        Attr('AverageMeasuredValue', 0x0005, 'single', 'N'),
        Attr('AverageMeasuredValueWindow', 0x0006, 'uint32'),
        Attr('Uncertainty', 0x0007, 'single'),
        Attr('MeasurementUnit', 0x0008, 'enum8'),
        Attr('MeasurementMedium', 0x0009, 'enum8'),
        Attr('LevelValue', 0x000A, 'enum8'),
    ], features=[('NumericMeasurement', 0x1), ('LevelIndication', 0x2), ('MediumLevel', 0x4),
                 ('CriticalLevel', 0x8), ('PeakMeasurement', 0x10), ('AverageMeasurement', 0x20)])


LEVEL_FIELDS = lambda first: [
    Field(first, 0, 'uint8'),
    Field('transitionTime', 1, 'uint16', 'N'),
    Field('optionsMask', 2, 'bitmap8'),
    Field('optionsOverride', 3, 'bitmap8'),
]

CLUSTERS = [
    Cluster('Identify', 0x0003, 4, attributes=[
        Attr('IdentifyTime', 0x0000, 'uint16', 'W'),
        Attr('IdentifyType', 0x0001, 'enum8'),
    ], commands=[
        Cmd('Identify', 0x00, [Field('identifyTime', 0, 'uint16')]),
        Cmd('TriggerEffect', 0x40, [Field('effectIdentifier', 0, 'enum8'), Field('effectVariant', 1, 'enum8')]),
    ]),
    Cluster('OnOff', 0x0006, 6, attributes=[
        Attr('OnOff', 0x0000, 'bool'),
        Attr('GlobalSceneControl', 0x4000, 'bool'),
        Attr('OnTime', 0x4001, 'uint16', 'W'),
        Attr('OffWaitTime', 0x4002, 'uint16', 'W'),
        Attr('StartUpOnOff', 0x4003, 'enum8', 'NW'),
    ], commands=[
        Cmd('Off', 0x00), Cmd('On', 0x01), Cmd('Toggle', 0x02),
    ], features=[('Lighting', 0x1), ('DeadFrontBehavior', 0x2), ('OffOnly', 0x4)]),
    Cluster('LevelControl', 0x0008, 6, attributes=[
        Attr('CurrentLevel', 0x0000, 'uint8', 'N'),
        Attr('RemainingTime', 0x0001, 'uint16'),
        Attr('MinLevel', 0x0002, 'uint8'),
        Attr('MaxLevel', 0x0003, 'uint8'),
        Attr('Options', 0x000F, 'bitmap8', 'W'),
        Attr('OnOffTransitionTime', 0x0010, 'uint16', 'W'),
        Attr('OnLevel', 0x0011, 'uint8', 'NW'),
        Attr('StartUpCurrentLevel', 0x4000, 'uint8', 'NW'),
    ], commands=[
        Cmd('MoveToLevel', 0x00, LEVEL_FIELDS('level')),
        Cmd('Stop', 0x03, [Field('optionsMask', 0, 'bitmap8'), Field('optionsOverride', 1, 'bitmap8')]),
        Cmd('MoveToLevelWithOnOff', 0x04, LEVEL_FIELDS('level')),
        Cmd('StopWithOnOff', 0x07, [Field('optionsMask', 0, 'bitmap8'), Field('optionsOverride', 1, 'bitmap8')]),
    ], features=[('OnOff', 0x1), ('Lighting', 0x2), ('Frequency', 0x4)]),
    Cluster('Descriptor', 0x001D, 2, structs=[
        Struct('DeviceTypeStruct', [Field('deviceType', 0, 'devtype_id'), Field('revision', 1, 'uint16')]),
    ], attributes=[
        Attr('DeviceTypeList', 0x0000, 'list:struct:DeviceTypeStruct'),
        Attr('ServerList', 0x0001, 'list:cluster_id'),
        Attr('ClientList', 0x0002, 'list:cluster_id'),
        Attr('PartsList', 0x0003, 'list:endpoint_no'),
    ]),
    Cluster('BasicInformation', 0x0028, 3, attributes=[
        Attr('DataModelRevision', 0x0000, 'uint16'),
        Attr('VendorName', 0x0001, 'string'),
        Attr('VendorID', 0x0002, 'vendor_id'),
        Attr('ProductName', 0x0003, 'string'),
        Attr('ProductID', 0x0004, 'uint16'),
        Attr('NodeLabel', 0x0005, 'string', 'W'),
        Attr('Location', 0x0006, 'string', 'W'),
        Attr('HardwareVersion', 0x0007, 'uint16'),
        Attr('HardwareVersionString', 0x0008, 'string'),
        Attr('SoftwareVersion', 0x0009, 'uint32'),
        Attr('SoftwareVersionString', 0x000A, 'string'),
        Attr('ManufacturingDate', 0x000B, 'string'),
        Attr('PartNumber', 0x000C, 'string'),
        Attr('ProductURL', 0x000D, 'string'),
        Attr('ProductLabel', 0x000E, 'string'),
        Attr('SerialNumber', 0x000F, 'string'),
        Attr('LocalConfigDisabled', 0x0010, 'bool', 'W'),
        Attr('Reachable', 0x0011, 'bool'),
        Attr('UniqueID', 0x0012, 'string'),
    ]),
    Cluster('GeneralCommissioning', 0x0030, 1, enums=[
        Enum('CommissioningErrorEnum', 'uint8', [('kOk', 0), ('kValueOutsideRange', 1), ('kInvalidAuthentication', 2),
                                                 ('kNoFailSafe', 3), ('kBusyWithOtherAdmin', 4)]),
    ], attributes=[
        Attr('Breadcrumb', 0x0000, 'uint64', 'W'),
        Attr('RegulatoryConfig', 0x0002, 'enum8'),
        Attr('LocationCapability', 0x0003, 'enum8'),
        Attr('SupportsConcurrentConnection', 0x0004, 'bool'),
    ], commands=[
        Cmd('ArmFailSafe', 0x00, [Field('expiryLengthSeconds', 0, 'uint16'), Field('breadcrumb', 1, 'uint64')],
            response='ArmFailSafeResponse'),
        Cmd('CommissioningComplete', 0x04, response='CommissioningCompleteResponse'),
    ], responses=[
        Resp('ArmFailSafeResponse', 0x01, [Field('errorCode', 0, 'enum8:CommissioningErrorEnum'), Field('debugText', 1, 'string')]),
        Resp('CommissioningCompleteResponse', 0x05,
             [Field('errorCode', 0, 'enum8:CommissioningErrorEnum'), Field('debugText', 1, 'string')]),
    ]),
    Cluster('NetworkCommissioning', 0x0031, 1, structs=[
        Struct('NetworkInfoStruct', [Field('networkID', 0, 'octets'), Field('connected', 1, 'bool')]),
    ], attributes=[
        Attr('MaxNetworks', 0x0000, 'uint8'),
        Attr('Networks', 0x0001, 'list:struct:NetworkInfoStruct'),
        Attr('ScanMaxTimeSeconds', 0x0002, 'uint8'),
        Attr('ConnectMaxTimeSeconds', 0x0003, 'uint8'),
        Attr('InterfaceEnabled', 0x0004, 'bool', 'W'),
        Attr('LastNetworkingStatus', 0x0005, 'enum8', 'N'),
        Attr('LastNetworkID', 0x0006, 'octets', 'N'),
        Attr('LastConnectErrorValue', 0x0007, 'int32', 'N'),
    ], features=[('WiFiNetworkInterface', 0x1), ('ThreadNetworkInterface', 0x2), ('EthernetNetworkInterface', 0x4)]),
    Cluster('GeneralDiagnostics', 0x0033, 2, enums=[
        Enum('InterfaceTypeEnum', 'uint8', [('kUnspecified', 0), ('kWiFi', 1), ('kEthernet', 2), ('kCellular', 3), ('kThread', 4)]),
    ], structs=[
        Struct('NetworkInterface', [
            Field('name', 0, 'string'),
            Field('isOperational', 1, 'bool'),
            Field('offPremiseServicesReachableIPv4', 2, 'bool', 'N'),
            Field('offPremiseServicesReachableIPv6', 3, 'bool', 'N'),
            Field('hardwareAddress', 4, 'octets'),
            Field('IPv4Addresses', 5, 'list:octets'),
            Field('IPv6Addresses', 6, 'list:octets'),
            Field('type', 7, 'enum8:InterfaceTypeEnum'),
        ]),
    ], attributes=[
        Attr('NetworkInterfaces', 0x0000, 'list:struct:NetworkInterface'),
        Attr('RebootCount', 0x0001, 'uint16'),
        Attr('UpTime', 0x0002, 'uint64'),
        Attr('TotalOperationalHours', 0x0003, 'uint32'),
        Attr('BootReason', 0x0004, 'enum8'),
        Attr('TestEventTriggersEnabled', 0x0008, 'bool'),
    ]),
    Cluster('ThreadNetworkDiagnostics', 0x0035, 2, enums=[
        Enum('RoutingRoleEnum', 'uint8', [('kUnspecified', 0), ('kUnassigned', 1), ('kSleepyEndDevice', 2), ('kEndDevice', 3),
                                          ('kReed', 4), ('kRouter', 5), ('kLeader', 6)]),
    ], structs=[
        Struct('NeighborTableStruct', [
            Field('extAddress', 0, 'uint64'), Field('age', 1, 'uint32'), Field('rloc16', 2, 'uint16'),
            Field('linkFrameCounter', 3, 'uint32'), Field('mleFrameCounter', 4, 'uint32'), Field('lqi', 5, 'uint8'),
            Field('averageRssi', 6, 'int8', 'N'), Field('lastRssi', 7, 'int8', 'N'), Field('frameErrorRate', 8, 'uint8'),
            Field('messageErrorRate', 9, 'uint8'), Field('rxOnWhenIdle', 10, 'bool'), Field('fullThreadDevice', 11, 'bool'),
            Field('fullNetworkData', 12, 'bool'), Field('isChild', 13, 'bool'),
        ]),
        Struct('RouteTableStruct', [
            Field('extAddress', 0, 'uint64'), Field('rloc16', 1, 'uint16'), Field('routerId', 2, 'uint8'),
            Field('nextHop', 3, 'uint8'), Field('pathCost', 4, 'uint8'), Field('LQIIn', 5, 'uint8'), Field('LQIOut', 6, 'uint8'),
            Field('age', 7, 'uint8'), Field('allocated', 8, 'bool'), Field('linkEstablished', 9, 'bool'),
        ]),
    ], attributes=[
        Attr('Channel', 0x0000, 'uint16', 'N'),
        Attr('RoutingRole', 0x0001, 'enum8:RoutingRoleEnum', 'N'),
        Attr('NetworkName', 0x0002, 'string', 'N'),
        Attr('PanId', 0x0003, 'uint16', 'N'),
        Attr('ExtendedPanId', 0x0004, 'uint64', 'N'),
        Attr('MeshLocalPrefix', 0x0005, 'octets', 'N'),
        Attr('OverrunCount', 0x0006, 'uint64'),
        Attr('NeighborTable', 0x0007, 'list:struct:NeighborTableStruct'),
        Attr('RouteTable', 0x0008, 'list:struct:RouteTableStruct'),
        Attr('PartitionId', 0x0009, 'uint32', 'N'),
        Attr('Weighting', 0x000A, 'uint16', 'N'),
        Attr('DataVersion', 0x000B, 'uint16', 'N'),
        Attr('StableDataVersion', 0x000C, 'uint16', 'N'),
        Attr('LeaderRouterId', 0x000D, 'uint8', 'N'),
    ]),
    Cluster('BridgedDeviceBasicInformation', 0x0039, 4, attributes=[
        Attr('VendorName', 0x0001, 'string'),
        Attr('VendorID', 0x0002, 'vendor_id'),
        Attr('ProductName', 0x0003, 'string'),
        Attr('NodeLabel', 0x0005, 'string', 'W'),
        Attr('HardwareVersion', 0x0007, 'uint16'),
        Attr('HardwareVersionString', 0x0008, 'string'),
        Attr('SoftwareVersion', 0x0009, 'uint32'),
        Attr('SoftwareVersionString', 0x000A, 'string'),
        Attr('SerialNumber', 0x000F, 'string'),
        Attr('Reachable', 0x0011, 'bool'),
        Attr('UniqueID', 0x0012, 'string'),
    ]),
    Cluster('PowerSource', 0x002F, 3, attributes=[
        Attr('Status', 0x0000, 'enum8'),
        Attr('Order', 0x0001, 'uint8'),
        Attr('Description', 0x0002, 'string'),
        Attr('BatVoltage', 0x000B, 'uint32', 'N'),
        Attr('BatPercentRemaining', 0x000C, 'uint8', 'N'),
        Attr('BatTimeRemaining', 0x000D, 'uint32', 'N'),
        Attr('BatChargeLevel', 0x000E, 'enum8'),
        Attr('BatReplacementNeeded', 0x000F, 'bool'),
        Attr('BatReplaceability', 0x0010, 'enum8'),
        Attr('BatPresent', 0x0011, 'bool'),
    ], features=[('Wired', 0x1), ('Battery', 0x2), ('Rechargeable', 0x4), ('Replaceable', 0x8)]),
    Cluster('Switch', 0x003B, 2, attributes=[
        Attr('NumberOfPositions', 0x0000, 'uint8'),
        Attr('CurrentPosition', 0x0001, 'uint8'),
        Attr('MultiPressMax', 0x0002, 'uint8'),
    ], events=[
        Event('SwitchLatched', 0x00, [Field('newPosition', 0, 'uint8')]),
        Event('InitialPress', 0x01, [Field('newPosition', 0, 'uint8')]),
        Event('LongPress', 0x02, [Field('newPosition', 0, 'uint8')]),
        Event('ShortRelease', 0x03, [Field('previousPosition', 0, 'uint8')]),
        Event('LongRelease', 0x04, [Field('previousPosition', 0, 'uint8')]),
        Event('MultiPressOngoing', 0x05, [Field('newPosition', 0, 'uint8'), Field('currentNumberOfPressesCounted', 1, 'uint8')]),
        Event('MultiPressComplete', 0x06, [Field('previousPosition', 0, 'uint8'), Field('totalNumberOfPressesCounted', 1, 'uint8')]),
    ], features=[('LatchingSwitch', 0x1), ('MomentarySwitch', 0x2), ('MomentarySwitchRelease', 0x4),
                 ('MomentarySwitchLongPress', 0x8), ('MomentarySwitchMultiPress', 0x10), ('ActionSwitch', 0x20)]),
    Cluster('AdministratorCommissioning', 0x003C, 1, enums=[
        Enum('CommissioningWindowStatusEnum', 'uint8', [('kWindowNotOpen', 0), ('kEnhancedWindowOpen', 1), ('kBasicWindowOpen', 2)]),
        Enum('StatusCode', 'uint8', [('kBusy', 2), ('kPAKEParameterError', 3), ('kWindowNotOpen', 4)]),
    ], attributes=[
        Attr('WindowStatus', 0x0000, 'enum8:CommissioningWindowStatusEnum'),
        Attr('AdminFabricIndex', 0x0001, 'fabric_idx', 'N'),
        Attr('AdminVendorId', 0x0002, 'vendor_id', 'N'),
    ], commands=[
        Cmd('OpenCommissioningWindow', 0x00, [
            Field('commissioningTimeout', 0, 'uint16'), Field('PAKEPasscodeVerifier', 1, 'octets'),
            Field('discriminator', 2, 'uint16'), Field('iterations', 3, 'uint32'), Field('salt', 4, 'octets'),
        ], timed=True),
        Cmd('OpenBasicCommissioningWindow', 0x01, [Field('commissioningTimeout', 0, 'uint16')], timed=True),
        Cmd('RevokeCommissioning', 0x02, timed=True),
    ], features=[('Basic', 0x1)]),
    Cluster('OperationalCredentials', 0x003E, 1, enums=[
        Enum('NodeOperationalCertStatusEnum', 'uint8', [
            ('kOk', 0), ('kInvalidPublicKey', 1), ('kInvalidNodeOpId', 2), ('kInvalidNOC', 3), ('kMissingCsr', 4),
            ('kTableFull', 5), ('kInvalidAdminSubject', 6), ('kFabricConflict', 9), ('kLabelConflict', 10),
            ('kInvalidFabricIndex', 11)]),
    ], structs=[
        Struct('NOCStruct', [Field('noc', 1, 'octets'), Field('icac', 2, 'octets', 'N'), Field('fabricIndex', 254, 'fabric_idx')],
               fabric_scoped=True),
        Struct('FabricDescriptorStruct', [
            Field('rootPublicKey', 1, 'octets'), Field('vendorID', 2, 'vendor_id'), Field('fabricID', 3, 'fabric_id'),
            Field('nodeID', 4, 'node_id'), Field('label', 5, 'string'), Field('fabricIndex', 254, 'fabric_idx'),
        ], fabric_scoped=True),
    ], attributes=[
        Attr('NOCs', 0x0000, 'list:struct:NOCStruct', 'F'),
        Attr('Fabrics', 0x0001, 'list:struct:FabricDescriptorStruct', 'F'),
        Attr('SupportedFabrics', 0x0002, 'uint8'),
        Attr('CommissionedFabrics', 0x0003, 'uint8'),
        Attr('TrustedRootCertificates', 0x0004, 'list:octets'),
        Attr('CurrentFabricIndex', 0x0005, 'uint8'),
    ], commands=[
        Cmd('UpdateFabricLabel', 0x09, [Field('label', 0, 'string')], response='NOCResponse'),
        Cmd('RemoveFabric', 0x0A, [Field('fabricIndex', 0, 'fabric_idx')], response='NOCResponse'),
    ], responses=[
        Resp('NOCResponse', 0x08, [
            Field('statusCode', 0, 'enum8:NodeOperationalCertStatusEnum'), Field('fabricIndex', 1, 'fabric_idx', 'O'),
            Field('debugText', 2, 'string', 'O'),
        ]),
    ]),
    Cluster('BooleanState', 0x0045, 1, attributes=[
        Attr('StateValue', 0x0000, 'bool'),
    ], events=[
        Event('StateChange', 0x00, [Field('stateValue', 0, 'bool')]),
    ]),
    Cluster('IcdManagement', 0x0046, 3, attributes=[
        Attr('IdleModeDuration', 0x0000, 'uint32'),
        Attr('ActiveModeDuration', 0x0001, 'uint32'),
        Attr('ActiveModeThreshold', 0x0002, 'uint16'),
        Attr('ICDCounter', 0x0004, 'uint32'),
        Attr('ClientsSupportedPerFabric', 0x0005, 'uint16'),
        Attr('UserActiveModeTriggerHint', 0x0006, 'bitmap32'),
        Attr('UserActiveModeTriggerInstruction', 0x0007, 'string'),
        Attr('OperatingMode', 0x0008, 'enum8'),
        Attr('MaximumCheckInBackOff', 0x0009, 'uint32'),
    ], features=[('CheckInProtocolSupport', 0x1), ('UserActiveModeTrigger', 0x2), ('LongIdleTimeSupport', 0x4),
                 ('DynamicSitLitSupport', 0x8)]),
    Cluster('AirQuality', 0x005B, 1, attributes=[
        Attr('AirQuality', 0x0000, 'enum8'),
    ], features=[('Fair', 0x1), ('Moderate', 0x2), ('VeryPoor', 0x4), ('ExtremelyPoor', 0x8)]),
    Cluster('SmokeCoAlarm', 0x005C, 1, attributes=[
        Attr('ExpressedState', 0x0000, 'enum8'),
        Attr('SmokeState', 0x0001, 'enum8'),
        Attr('COState', 0x0002, 'enum8'),
        Attr('BatteryAlert', 0x0003, 'enum8'),
        Attr('DeviceMuted', 0x0004, 'enum8'),
        Attr('TestInProgress', 0x0005, 'bool'),
        Attr('HardwareFaultAlert', 0x0006, 'bool'),
        Attr('EndOfServiceAlert', 0x0007, 'enum8'),
        Attr('InterconnectSmokeAlarm', 0x0008, 'enum8'),
        Attr('InterconnectCOAlarm', 0x0009, 'enum8'),
        Attr('ContaminationState', 0x000A, 'enum8'),
        Attr('SmokeSensitivityLevel', 0x000B, 'enum8', 'W'),
        Attr('ExpiryDate', 0x000C, 'epoch_s'),
    ], commands=[
        Cmd('SelfTestRequest', 0x00),
    ], events=[
        Event('SmokeAlarm', 0x00, [Field('alarmSeverityLevel', 0, 'enum8')], 'Critical'),
        Event('COAlarm', 0x01, [Field('alarmSeverityLevel', 0, 'enum8')], 'Critical'),
        Event('LowBattery', 0x02, [Field('alarmSeverityLevel', 0, 'enum8')]),
        Event('HardwareFault', 0x03),
        Event('EndOfService', 0x04),
        Event('SelfTestComplete', 0x05),
        Event('AlarmMuted', 0x06),
        Event('MuteEnded', 0x07),
        Event('AllClear', 0x0A),
    ], features=[('SmokeAlarm', 0x1), ('CoAlarm', 0x2)]),
    Cluster('DoorLock', 0x0101, 7, enums=[
        Enum('DlLockState', 'uint8', [('kNotFullyLocked', 0), ('kLocked', 1), ('kUnlocked', 2), ('kUnlatched', 3)]),
    ], attributes=[
        Attr('LockState', 0x0000, 'enum8:DlLockState', 'N'),
        Attr('LockType', 0x0001, 'enum8'),
        Attr('ActuatorEnabled', 0x0002, 'bool'),
        Attr('DoorState', 0x0003, 'enum8', 'N'),
        Attr('NumberOfPINUsersSupported', 0x0012, 'uint16'),
        Attr('MaxPINCodeLength', 0x0017, 'uint8'),
        Attr('MinPINCodeLength', 0x0018, 'uint8'),
        Attr('OperatingMode', 0x0025, 'enum8', 'W'),
        Attr('WrongCodeEntryLimit', 0x0030, 'uint8', 'W'),
        Attr('UserCodeTemporaryDisableTime', 0x0031, 'uint8', 'W'),
        Attr('RequirePINforRemoteOperation', 0x0033, 'bool', 'W'),
    ], commands=[
        Cmd('LockDoor', 0x00, [Field('PINCode', 0, 'octets', 'O')], timed=True),
        Cmd('UnlockDoor', 0x01, [Field('PINCode', 0, 'octets', 'O')], timed=True),
    ], events=[
        Event('DoorLockAlarm', 0x00, [Field('alarmCode', 0, 'enum8')], 'Critical'),
        Event('LockOperation', 0x02, [Field('lockOperationType', 0, 'enum8'), Field('operationSource', 1, 'enum8')], 'Critical'),
        Event('LockOperationError', 0x03, [Field('lockOperationType', 0, 'enum8'), Field('operationSource', 1, 'enum8'),
                                           Field('operationError', 2, 'enum8')], 'Critical'),
    ], features=[('PinCredential', 0x1), ('RfidCredential', 0x2), ('FingerCredentials', 0x4), ('DoorPositionSensor', 0x20),
                 ('User', 0x100)]),
    Cluster('WindowCovering', 0x0102, 5, attributes=[
        Attr('Type', 0x0000, 'enum8'),
        Attr('PhysicalClosedLimitLift', 0x0001, 'uint16'),
        Attr('PhysicalClosedLimitTilt', 0x0002, 'uint16'),
        Attr('CurrentPositionLift', 0x0003, 'uint16', 'N'),
        Attr('CurrentPositionTilt', 0x0004, 'uint16', 'N'),
        Attr('NumberOfActuationsLift', 0x0005, 'uint16'),
        Attr('NumberOfActuationsTilt', 0x0006, 'uint16'),
        Attr('ConfigStatus', 0x0007, 'bitmap8'),
        Attr('CurrentPositionLiftPercentage', 0x0008, 'uint8', 'N'),
        Attr('CurrentPositionTiltPercentage', 0x0009, 'uint8', 'N'),
        Attr('OperationalStatus', 0x000A, 'bitmap8'),
        Attr('TargetPositionLiftPercent100ths', 0x000B, 'uint16', 'N'),
        Attr('TargetPositionTiltPercent100ths', 0x000C, 'uint16', 'N'),
        Attr('EndProductType', 0x000D, 'enum8'),
        Attr('CurrentPositionLiftPercent100ths', 0x000E, 'uint16', 'N'),
        Attr('CurrentPositionTiltPercent100ths', 0x000F, 'uint16', 'N'),
        Attr('InstalledOpenLimitLift', 0x0010, 'uint16'),
        Attr('InstalledClosedLimitLift', 0x0011, 'uint16'),
        Attr('InstalledOpenLimitTilt', 0x0012, 'uint16'),
        Attr('InstalledClosedLimitTilt', 0x0013, 'uint16'),
        Attr('Mode', 0x0017, 'bitmap8', 'W'),
        Attr('SafetyStatus', 0x001A, 'bitmap16'),
    ], commands=[
        Cmd('UpOrOpen', 0x00), Cmd('DownOrClose', 0x01), Cmd('StopMotion', 0x02),
        Cmd('GoToLiftValue', 0x04, [Field('liftValue', 0, 'uint16')]),
        Cmd('GoToLiftPercentage', 0x05, [Field('liftPercent100ths', 0, 'uint16')]),
        Cmd('GoToTiltValue', 0x07, [Field('tiltValue', 0, 'uint16')]),
        Cmd('GoToTiltPercentage', 0x08, [Field('tiltPercent100ths', 0, 'uint16')]),
    ], features=[('Lift', 0x1), ('Tilt', 0x2), ('PositionAwareLift', 0x4), ('AbsolutePosition', 0x8),
                 ('PositionAwareTilt', 0x10)]),
    Cluster('Thermostat', 0x0201, 7, enums=[
        Enum('SetpointRaiseLowerModeEnum', 'uint8', [('kHeat', 0), ('kCool', 1), ('kBoth', 2)]),
        Enum('SystemModeEnum', 'uint8', [('kOff', 0), ('kAuto', 1), ('kCool', 3), ('kHeat', 4), ('kEmergencyHeat', 5),
                                         ('kPrecooling', 6), ('kFanOnly', 7), ('kDry', 8), ('kSleep', 9)]),
        Enum('ControlSequenceOfOperationEnum', 'uint8', [('kCoolingOnly', 0), ('kCoolingWithReheat', 1), ('kHeatingOnly', 2),
                                                         ('kHeatingWithReheat', 3), ('kCoolingAndHeating', 4),
                                                         ('kCoolingAndHeatingWithReheat', 5)]),
    ], attributes=[
        Attr('LocalTemperature', 0x0000, 'int16', 'N'),
        Attr('OutdoorTemperature', 0x0001, 'int16', 'N'),
        Attr('Occupancy', 0x0002, 'bitmap8'),
        Attr('AbsMinHeatSetpointLimit', 0x0003, 'int16'),
        Attr('AbsMaxHeatSetpointLimit', 0x0004, 'int16'),
        Attr('AbsMinCoolSetpointLimit', 0x0005, 'int16'),
        Attr('AbsMaxCoolSetpointLimit', 0x0006, 'int16'),
        Attr('PICoolingDemand', 0x0007, 'uint8'),
        Attr('PIHeatingDemand', 0x0008, 'uint8'),
        Attr('OccupiedCoolingSetpoint', 0x0011, 'int16', 'W'),
        Attr('OccupiedHeatingSetpoint', 0x0012, 'int16', 'W'),
        Attr('UnoccupiedCoolingSetpoint', 0x0013, 'int16', 'W'),
        Attr('UnoccupiedHeatingSetpoint', 0x0014, 'int16', 'W'),
        Attr('MinHeatSetpointLimit', 0x0015, 'int16', 'W'),
        Attr('MaxHeatSetpointLimit', 0x0016, 'int16', 'W'),
        Attr('MinCoolSetpointLimit', 0x0017, 'int16', 'W'),
        Attr('MaxCoolSetpointLimit', 0x0018, 'int16', 'W'),
        Attr('MinSetpointDeadBand', 0x0019, 'int8', 'W'),
        Attr('ControlSequenceOfOperation', 0x001B, 'enum8:ControlSequenceOfOperationEnum', 'W'),
        Attr('SystemMode', 0x001C, 'enum8:SystemModeEnum', 'W'),
        Attr('ThermostatRunningMode', 0x001E, 'enum8'),
        Attr('ThermostatRunningState', 0x0029, 'bitmap16'),
    ], commands=[
        Cmd('SetpointRaiseLower', 0x00, [Field('mode', 0, 'enum8:SetpointRaiseLowerModeEnum'), Field('amount', 1, 'int8')]),
    ], features=[('Heating', 0x1), ('Cooling', 0x2), ('Occupancy', 0x4), ('ScheduleConfiguration', 0x8), ('Setback', 0x10),
                 ('AutoMode', 0x20)]),
    Cluster('ThermostatUserInterfaceConfiguration', 0x0204, 2, attributes=[
        Attr('TemperatureDisplayMode', 0x0000, 'enum8', 'W'),
        Attr('KeypadLockout', 0x0001, 'enum8', 'W'),
        Attr('ScheduleProgrammingVisibility', 0x0002, 'enum8', 'W'),
    ]),
    Cluster('ColorControl', 0x0300, 7, attributes=[
        Attr('CurrentHue', 0x0000, 'uint8'),
        Attr('CurrentSaturation', 0x0001, 'uint8'),
        Attr('RemainingTime', 0x0002, 'uint16'),
        Attr('CurrentX', 0x0003, 'uint16'),
        Attr('CurrentY', 0x0004, 'uint16'),
        Attr('ColorTemperatureMireds', 0x0007, 'uint16'),
        Attr('ColorMode', 0x0008, 'enum8'),
        Attr('Options', 0x000F, 'bitmap8', 'W'),
        Attr('NumberOfPrimaries', 0x0010, 'uint8', 'N'),
        Attr('EnhancedCurrentHue', 0x4000, 'uint16'),
        Attr('EnhancedColorMode', 0x4001, 'enum8'),
        Attr('ColorCapabilities', 0x400A, 'bitmap16'),
        Attr('ColorTempPhysicalMinMireds', 0x400B, 'uint16'),
        Attr('ColorTempPhysicalMaxMireds', 0x400C, 'uint16'),
        Attr('CoupleColorTempToLevelMinMireds', 0x400D, 'uint16'),
        Attr('StartUpColorTemperatureMireds', 0x4010, 'uint16', 'NW'),
    ], commands=[
        Cmd('MoveToHueAndSaturation', 0x06, [
            Field('hue', 0, 'uint8'), Field('saturation', 1, 'uint8'), Field('transitionTime', 2, 'uint16'),
            Field('optionsMask', 3, 'bitmap8'), Field('optionsOverride', 4, 'bitmap8'),
        ]),
        Cmd('MoveToColorTemperature', 0x0A, [
            Field('colorTemperatureMireds', 0, 'uint16'), Field('transitionTime', 1, 'uint16'),
            Field('optionsMask', 2, 'bitmap8'), Field('optionsOverride', 3, 'bitmap8'),
        ]),
    ], features=[('HueAndSaturation', 0x1), ('EnhancedHue', 0x2), ('ColorLoop', 0x4), ('XY', 0x8), ('ColorTemperature', 0x10)]),
    measurement('TemperatureMeasurement', 0x0402, 'int16'),
    measurement('RelativeHumidityMeasurement', 0x0405, 'uint16'),
    Cluster('OccupancySensing', 0x0406, 4, attributes=[
        Attr('Occupancy', 0x0000, 'bitmap8'),
        Attr('OccupancySensorType', 0x0001, 'enum8'),
        Attr('OccupancySensorTypeBitmap', 0x0002, 'bitmap8'),
    ]),
    concentration('CarbonMonoxideConcentrationMeasurement', 0x040C),
    concentration('CarbonDioxideConcentrationMeasurement', 0x040D),
    concentration('NitrogenDioxideConcentrationMeasurement', 0x0413),
    concentration('OzoneConcentrationMeasurement', 0x0415),
    concentration('Pm25ConcentrationMeasurement', 0x042A),
    concentration('FormaldehydeConcentrationMeasurement', 0x042B),
    concentration('Pm1ConcentrationMeasurement', 0x042C),
    concentration('Pm10ConcentrationMeasurement', 0x042D),
    concentration('TotalVolatileOrganicCompoundsConcentrationMeasurement', 0x042E),
    concentration('RadonConcentrationMeasurement', 0x042F),
]
