#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into corpus/<target>/: a few
well-formed inputs and a few broken ones each. Inputs the fuzzer found and
that once failed are kept beside them under names starting with "found-";
this script leaves those alone. Run it again after a change of a format."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def i32(v):
    return struct.pack('<i', v)


def u32(v):
    return struct.pack('<I', v)


def f64(v):
    return struct.pack('<d', v)


def b(v):
    return bytes([1 if v else 0])


def wide(text):
    units = text.encode('utf-16-le')
    return i32(len(units) // 2) + units


def strings(items):
    return i32(len(items)) + b''.join(wide(s) for s in items)


def var_null():
    return i32(1)


def var_int(v):
    return i32(3) + i32(v)


def var_str(text):
    return i32(8) + wide(text)


def var_bool(v):
    return i32(11) + b(v)


def write(target, name, data):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def serialization_stream():
    t = 'serialization-stream'
    write(t, 'ok-string', bytes([4]) + wide('Hello, w\u00f6rld'))
    write(t, 'ok-strings', bytes([5]) + strings(['ALPHA', 'BETA', '']))
    write(t, 'ok-variants', bytes([6]) + var_int(7) + bytes([6]) + var_str('x') + bytes([6]) + i32(7) + f64(46100.5)
          + bytes([6]) + var_bool(True) + bytes([6]) + var_null())
    write(t, 'ok-numbers', bytes([0]) + i32(-1) + bytes([1]) + struct.pack('<q', 1 << 40) + bytes([2]) + f64(1.5)
          + bytes([3, 1]))
    write(t, 'bad-string-count', bytes([4]) + i32(0x7FFFFFFF) + b'ab')
    write(t, 'bad-strings-count', bytes([5]) + i32(0x7FFFFFFF) + wide('a'))
    write(t, 'bad-variant-kind', bytes([6]) + i32(0x2008) + wide('array'))
    write(t, 'bad-cut-short', bytes([1, 1, 2, 3]))


EVENT_PATTERN = 1


def task_record(recurrence, fields=21, start=46100.5):
    data = var_null()  # no pattern
    data += wide('Lock') + wide('') + wide('')
    data += f64(start) + i32(EVENT_PATTERN) + i32(-1) + wide(recurrence) + f64(start) + b(True)
    for i in range(fields):
        data += var_null()
    return data


def task_records():
    t = 'task-record'
    daily = 'V=1;Kind=Daily;Periodicity=2;DayType=0;Index=1;Days=;Count=3;Finish=;Dismiss='
    weekly = 'V=1;Kind=Weekly;Periodicity=1;DayType=0;Index=1;Days=62;Count=-1;Finish=;Dismiss='
    monthly = 'V=1;Kind=Monthly;Periodicity=1;DayType=2;Index=5;Days=;Count=0;Finish=46500;Dismiss='
    write(t, 'ok-daily', b'\x00' + task_record(daily))
    write(t, 'ok-weekly', b'\x00' + task_record(weekly))
    write(t, 'ok-monthly-last-weekday', b'\x00' + task_record(monthly))
    write(t, 'ok-changed-occurrence', b'\x00' + var_int(40) + task_record('')[4:])
    write(t, 'ok-shutdown-params', b'\x01' + i32(0) + b(True) + i32(30) + b(True) + b(False) + b(True)
          + wide('Save your work') + b(False) + b(True) + b(True) + b(True) + i32(2) + b(True)
          + wide('a@x.test') + wide('') + wide(''))
    write(t, 'ok-message-params', b'\x01' + i32(10) + wide('ADMIN\\root') + wide('Hello') + b(True) + i32(30)
          + b(False) * 3 + i32(0) + b(False) + wide('') + wide('') + wide(''))
    write(t, 'bad-periodicity', b'\x00' + task_record(daily.replace('Periodicity=2', 'Periodicity=0')))
    write(t, 'bad-start', b'\x00' + task_record(daily, start=1e300))
    write(t, 'bad-cut-short', b'\x00' + task_record(daily, fields=5))
    write(t, 'bad-params-cut-short', b'\x01' + i32(0) + b(True) + i32(30))


def preference_payloads():
    t = 'preference-payload'
    peaks = wide('WOL Power Peaks') + i32(2) + wide('PeakDelay') + i32(0) + wide('MachinesInGroup') + i32(10)
    balloon = wide('Balloon Notifications') + i32(1) + wide('ShowOnManualStart') + b(True)
    write(t, 'ok-power-peaks', peaks)
    write(t, 'ok-two-groups', balloon + peaks)
    write(t, 'bad-unknown-group', balloon + wide('Balloon Notification') + i32(0))
    write(t, 'bad-unknown-parameter', wide('Remote Connection') + i32(1) + wide('Timeout') + i32(5))
    write(t, 'bad-cut-short', peaks[:-2])
    write(t, 'bad-huge-count', wide('WOL Power Peaks') + i32(0x7FFFFFFF))


def operations_payloads():
    t = 'operations-payload'
    write(t, 'ok-ids', b'\x00' + i32(1) + i32(2) + i32(-1))
    write(t, 'ok-names', b'\x01' + strings(['ALPHA', 'BETA']) + strings(['GAMMA']))
    write(t, 'ok-lock-action', b'\x02' + i32(9) + b(True) + i32(60) + b(True) + b(True) + b(True) + wide('Bye')
          + b(False) + b(False) * 3 + i32(0) + b(False) + wide('') + wide('') + wide(''))
    write(t, 'ok-wake-action', b'\x02' + i32(6) + b(True) * 3 + i32(1) + b(True) + wide('ops@x.test') + wide('')
          + wide(''))
    write(t, 'bad-ids-odd', b'\x00' + i32(1) + b'\x02\x00')
    write(t, 'bad-names-count', b'\x01' + i32(1000000) + wide('A'))
    write(t, 'bad-action-type', b'\x02' + i32(0x7FFFFFFF))


def tree_model_records():
    t = 'tree-model-record'
    write(t, 'ok-machine', b'\x00' + wide('ALPHA') + wide('alpha.example.test') + wide('00-11-22-33-44-55'))
    write(t, 'ok-group', b'\x01' + wide('WORKGROUP') + wide(''))
    write(t, 'ok-unit', b'\x02' + wide('Sales') + wide('sales.example.test'))
    write(t, 'bad-machine-cut-short', b'\x00' + wide('ALPHA') + i32(40))
    write(t, 'bad-negative-count', b'\x00' + i32(-5) + wide('x') + wide('y'))


def utf16_file(text):
    return b'\xff\xfe' + text.encode('utf-16-le')


def settings_files():
    t = 'settings-file'
    head = "<?xml version='1.0' encoding='UTF-16'?>\r\n"
    good = ('<Root><Key Name="Preferences"><Key Name="Remote Connection">'
            '<ValueKey Name="PingTimeout" Type="Integer" Value="500"/>'
            '<ValueKey Name="Big" Type="Int64" Value="-9223372036854775808"/>'
            '<ValueKey Name="Text" Type="String" Value="a &amp; b&#13;&#10;c"/>'
            '<ValueKey Name="Ratio" Type="Float" Value="1,5"/>'
            '<ValueKey Name="On" Type="Boolean" Value="True"/>'
            '<ValueKey Name="Blob" Type="Binary" Value="AAECAw=="/>'
            '</Key></Key><Key Name="Empty"/></Root>\r\n')
    write(t, 'ok-utf16', utf16_file(head + good))
    write(t, 'ok-utf8', ("<?xml version='1.0' encoding='UTF-8'?>\r\n" + good).encode('utf-8'))
    write(t, 'ok-empty-root', utf16_file(head + '<Root/>\r\n'))
    write(t, 'ok-duplicate-keys', ('<Root><Key Name="A"><ValueKey Name="x" Type="Integer" Value="1"/></Key>'
                                   '<Key Name="a"><ValueKey Name="X" Type="String" Value="2"/></Key></Root>').encode())
    write(t, 'bad-not-closed', utf16_file(head + '<Root><Key Name="A">'))
    write(t, 'bad-control-character', ('<Root><Key Name="A"><ValueKey Name="x" Type="String" Value="&#1;"/>'
                                       '</Key></Root>').encode())
    write(t, 'bad-text-node', b'<Root><Key Name="A">text</Key></Root>')
    write(t, 'bad-too-deep', ('<Root>' + '<Key Name="k">' * 300 + '</Key>' * 300 + '</Root>').encode())


def multi_sz(items):
    return b''.join(s.encode('utf-16-le') + b'\x00\x00' for s in items) + b'\x00\x00'


def command_records():
    t = 'command-record'
    write(t, 'ok-modules', multi_sz(['{67073388-aca2-43d2-8df0-a6c386b9e156}', '{00000000-0000-0000-0000-000000000001}']))
    write(t, 'ok-parameters', multi_sz(['30', '1', '0', '1', 'Save your work', '0']))
    write(t, 'ok-empty-strings', multi_sz(['', 'a', '']))
    write(t, 'ok-dword', u32(131))
    write(t, 'bad-no-terminator', 'abc'.encode('utf-16-le'))
    write(t, 'bad-odd-size', multi_sz(['abc']) + b'\x41')
    write(t, 'bad-one-byte', b'\x01')


def helper_lines():
    t = 'helper-command-line'
    lines = {
        'ok-wait': 'Nimbrel.exe -showWaitDlg -id 1234abcd -t 30 -a -m "Save your work" -c 128',
        'ok-message': 'Nimbrel.exe -showMsg -id x -m "He said \\"hi\\" \\\\ok\\\\" -s "ADMIN\\\\root" -t -1',
        'ok-shutdown': '"C:\\Program Files\\Nimbrel.exe" -shutdown -f',
        'ok-tabs': 'Nimbrel.exe\t-lockWorkstation\t-id\tabc',
        'bad-unclosed-quote': 'Nimbrel.exe -showMsg -id x -m "never ends \\',
        'bad-triple-quotes': 'Nimbrel.exe """ -t 99999999999999999999 -m """"""',
        'bad-only-backslashes': '\\\\\\\\\\"\\\\"',
    }
    for name, line in lines.items():
        write(t, name, line.encode('utf-16-le'))


def module_blocks():
    t = 'module-api'

    def block(valid, severity, code, system_error, kind_index, strings_bytes, data):
        n = len(strings_bytes)
        assert n // 4 < 256
        return (bytes([valid, severity]) + u32(code) + u32(system_error) + bytes([kind_index, n // 4, n % 4])
                + strings_bytes + data)

    write(t, 'ok-text', block(1, 0, 0, 0, 1, multi_sz(['a', 'b']), 'done'.encode('utf-16-le') + b'\x00\x00'))
    write(t, 'ok-number', block(1, 0, 0, 0, 3, b'', u32(5)))
    write(t, 'ok-list', block(1, 2, 0x1234, 5, 4, multi_sz(['one']) + b'\x00\x00', multi_sz(['x', 'y'])))
    write(t, 'ok-invalid', block(0, 0, 0, 0, 0, b'', b''))
    write(t, 'bad-short-number', block(1, 0, 0, 0, 3, b'', b'\x07'))
    write(t, 'bad-strings-unterminated', block(1, 3, 1, 2, 2, 'abcd'.encode('utf-16-le'), b'\x01\x02\x03'))


def frame(payload):
    return u32(len(payload)) + payload


def host_wire():
    t = 'host-wire'

    def wstr(text):
        units = text.encode('utf-16-le')
        return u32(len(units) // 2) + units

    logon = u32(1) + u32(1) + wstr('admin') + wstr('.') + wstr('secret')
    query = u32(14) + u32(1) + wstr('Result')
    write(t, 'ok-logon-then-query', frame(logon) + frame(query))
    write(t, 'ok-neighbour', frame(u32(80) + u32(0x0100007F)))
    write(t, 'ok-bytes', frame(logon) + frame(u32(3) + u32(4) + b'abcd' + u32(2) + wstr('x')))
    write(t, 'bad-first-frame-too-large', u32(64 * 1024 + 1) + b'\x00' * 16)
    write(t, 'bad-announces-more', u32(16 << 20) + logon)
    write(t, 'bad-string-count', frame(u32(2) + u32(0xFFFFFFFF) + b'ab'))
    write(t, 'bad-header-cut', b'\x10\x00')


def main():
    serialization_stream()
    task_records()
    preference_payloads()
    operations_payloads()
    tree_model_records()
    settings_files()
    command_records()
    helper_lines()
    module_blocks()
    host_wire()
    return 0


if __name__ == '__main__':
    sys.exit(main())
