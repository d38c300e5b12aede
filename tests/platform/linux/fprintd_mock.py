'''A fingerprint service (net.reactivated.Fprint) for tests.

Load with: /usr/bin/python3 -m dbusmock --system -t fprintd_mock.py -p JSON

Parameters (JSON object, each optional):
  device      false: the manager has no reader (GetDefaultDevice fails with
              NoSuchDevice). Default true.
  enrolled    fingers enrolled for every user. Default ["right-index-finger"].
              With none, ListEnrolledFingers and VerifyStart fail with
              NoEnrolledPrints, unless empty_list is true (ListEnrolledFingers
              then answers an empty list, as older services do).
  busy        true: someone else holds the reader; Claim fails with
              AlreadyInUse. Default false.
  statuses    the VerifyStatus signals sent after VerifyStart, as
              [result, done] pairs, 30 ms apart. [] sends none (the user never
              touches the reader). Default [["verify-match", true]].

The reader enforces the claim protocol (Claim before VerifyStart, one claim
at a time, Release only when claimed) and logs every call, which tests read
through the mock interface (GetMethodCalls on the device object).
'''

import dbus
from gi.repository import GLib

from dbusmock import mockobject

BUS_NAME = 'net.reactivated.Fprint'
MAIN_OBJ = '/net/reactivated/Fprint/Manager'
MAIN_IFACE = 'net.reactivated.Fprint.Manager'
SYSTEM_BUS = True

DEVICE_PATH = '/net/reactivated/Fprint/Device/0'
DEVICE_IFACE = 'net.reactivated.Fprint.Device'
ERROR = 'net.reactivated.Fprint.Error.'


def fprint_error(name, message):
    return dbus.exceptions.DBusException(message, name=ERROR + name)


def load(mock, parameters):
    has_device = parameters.get('device', True)
    enrolled = parameters.get('enrolled', ['right-index-finger'])
    empty_list = parameters.get('empty_list', False)
    busy = parameters.get('busy', False)
    statuses = parameters.get('statuses', [['verify-match', True]])

    def get_default_device(_self):
        if not has_device:
            raise fprint_error('NoSuchDevice', 'No devices available')
        return dbus.ObjectPath(DEVICE_PATH)

    def get_devices(_self):
        return dbus.Array([DEVICE_PATH] if has_device else [], signature='o')

    mock.AddMethod(MAIN_IFACE, 'GetDefaultDevice', '', 'o', get_default_device)
    mock.AddMethod(MAIN_IFACE, 'GetDevices', '', 'ao', get_devices)

    if not has_device:
        return

    mock.AddObject(DEVICE_PATH, DEVICE_IFACE, {
        'name': dbus.String('Mock reader', variant_level=1),
        'num-enroll-stages': dbus.Int32(5, variant_level=1),
        'scan-type': dbus.String('press', variant_level=1),
    }, [])
    device = mockobject.objects[DEVICE_PATH]
    device.claimed = False
    device.verifying = False

    def list_enrolled_fingers(_self, _username):
        if not enrolled and not empty_list:
            raise fprint_error('NoEnrolledPrints', 'No fingerprints enrolled')
        return dbus.Array(enrolled, signature='s')

    def claim(self, _username):
        if busy or self.claimed:
            raise fprint_error('AlreadyInUse', 'Device was already claimed')
        self.claimed = True

    def release(self):
        if not self.claimed:
            raise fprint_error('ClaimDevice', 'Device was not claimed before use')
        self.claimed = False
        self.verifying = False

    def send_statuses(self, remaining):
        if not self.verifying or not remaining:
            return False
        result, done = remaining[0]
        self.EmitSignal(DEVICE_IFACE, 'VerifyStatus', 'sb', [result, done])
        if done:
            return False
        GLib.timeout_add(30, send_statuses, self, remaining[1:])
        return False

    def verify_start(self, _finger):
        if not self.claimed:
            raise fprint_error('ClaimDevice', 'Device was not claimed before use')
        if self.verifying:
            raise fprint_error('AlreadyInUse', 'Verification already in progress')
        if not enrolled:
            raise fprint_error('NoEnrolledPrints', 'No fingerprints enrolled')
        self.verifying = True
        GLib.timeout_add(30, send_statuses, self, list(statuses))

    def verify_stop(self):
        if not self.verifying:
            raise fprint_error('NoActionInProgress', 'No verification in progress')
        self.verifying = False

    device.AddMethod(DEVICE_IFACE, 'ListEnrolledFingers', 's', 'as', list_enrolled_fingers)
    device.AddMethod(DEVICE_IFACE, 'Claim', 's', '', claim)
    device.AddMethod(DEVICE_IFACE, 'Release', '', '', release)
    device.AddMethod(DEVICE_IFACE, 'VerifyStart', 's', '', verify_start)
    device.AddMethod(DEVICE_IFACE, 'VerifyStop', '', '', verify_stop)
