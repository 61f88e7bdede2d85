# SPDX-License-Identifier: MIT
# Prints, as one JSON object, what mutagen reads from each file named on the
# command line: {path: {key: [texts]}}, each key as mutagen names it (ID3
# frames by their hash key such as "TXXX:ARTISTS" or "COMM::XXX", Vorbis
# fields in lower case, MP4 atoms and APE items by their names) and each
# value as a text: numbers in decimal, flags as "1" or "0", MP4 number pairs
# and ID3 involvement lists as "a/b" and "role:name". Pictures are left out.
import json
import sys

import mutagen
from mutagen.apev2 import APETextValue, APEBinaryValue
from mutagen.id3 import APIC, ID3, PairedTextFrame, PCST, POPM, UFID, USLT, UrlFrame
from mutagen.mp4 import MP4Cover, MP4FreeForm


def id3_values(frame):
    if isinstance(frame, APIC):
        return None
    if isinstance(frame, PCST):
        return ['1']  # the frame itself marks a podcast
    if isinstance(frame, POPM):
        return [str(frame.rating)]
    if isinstance(frame, UFID):
        return [frame.data.decode('latin-1')]
    if isinstance(frame, USLT):
        return [frame.text]
    if isinstance(frame, PairedTextFrame):
        return ['%s:%s' % (role, name) for role, name in frame.people]
    if isinstance(frame, UrlFrame) or hasattr(frame, 'url'):
        return [frame.url]
    if hasattr(frame, 'text'):
        return [str(t) for t in frame.text]
    return None


def mp4_value(value):
    if isinstance(value, MP4Cover):
        return None
    if isinstance(value, MP4FreeForm):
        return bytes(value).decode('utf-8', 'replace')
    if isinstance(value, bool):
        return '1' if value else '0'
    if isinstance(value, tuple):
        return '/'.join(str(v) for v in value)
    return str(value)


def dump(path):
    f = mutagen.File(path)
    out = {}
    if f is None or f.tags is None:
        return out
    tags = f.tags
    if isinstance(tags, ID3):
        for key, frame in tags.items():
            values = id3_values(frame)
            if values is not None:
                out[key] = values
        return out
    if f.__class__.__name__ == 'MP4':
        for key, values in tags.items():
            # Flags and some integers come as one value, not a list.
            if not isinstance(values, list):
                values = [values]
            texts = [t for t in (mp4_value(v) for v in values) if t is not None]
            if texts:
                out[key] = texts
        return out
    if hasattr(tags, 'as_dict'):  # Vorbis comments
        return {key: list(values) for key, values in tags.as_dict().items()}
    for key, value in tags.items():  # APEv2
        if isinstance(value, APETextValue):
            out[key] = list(value)
        elif not isinstance(value, APEBinaryValue):
            out[key] = [str(value)]
    return out


print(json.dumps({path: dump(path) for path in sys.argv[1:]}, ensure_ascii=False))
