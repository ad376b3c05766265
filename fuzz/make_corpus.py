#!/usr/bin/env python3
"""Makes the seed corpus of the hostile-media driver.

Two kinds of seeds, all following from --seed:
  v-*  short valid files in many containers and codecs, made with the ffmpeg tool;
  h-*  hostile files written byte by byte: absurd headers, claimed lengths far
       beyond the data, joined streams of different rates, playlists and
       manifests that name other files, devices and network addresses.

Nothing is downloaded and no binary is kept in the repository: the corpus is
made in the build folder when the tests run. manifest.txt lists the seeds in
the order the driver numbers them.

    fuzz/make_corpus.py --out build/fuzz/corpus [--seed 1] [--jobs N]
"""

import argparse
import concurrent.futures
import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

MARKER = ".chorus-fuzz-corpus"

# name, extension, ffmpeg output arguments, sample rate, channels
VALID = [
    ("mp3-cbr", "mp3", ["-c:a", "libmp3lame", "-b:a", "128k"], 44100, 2),
    ("mp3-mono", "mp3", ["-c:a", "libmp3lame", "-b:a", "32k"], 22050, 1),
    ("mp3-vbr", "mp3", ["-c:a", "libmp3lame", "-q:a", "4"], 48000, 2),
    ("mp3-8k", "mp3", ["-c:a", "libmp3lame", "-b:a", "8k"], 8000, 1),
    ("mp3-id3", "mp3", ["-c:a", "libmp3lame", "-id3v2_version", "3",
                        "-metadata", "title=Seed", "-metadata", "artist=Corpus"], 44100, 2),
    ("mp3-noxing", "mp3", ["-c:a", "libmp3lame", "-write_xing", "0"], 32000, 2),
    ("mp2", "mp2", ["-c:a", "mp2"], 48000, 2),
    ("wav-s16", "wav", ["-c:a", "pcm_s16le"], 44100, 2),
    ("wav-u8", "wav", ["-c:a", "pcm_u8"], 8000, 1),
    ("wav-s24", "wav", ["-c:a", "pcm_s24le"], 96000, 2),
    ("wav-f32", "wav", ["-c:a", "pcm_f32le"], 48000, 2),
    ("wav-f64", "wav", ["-c:a", "pcm_f64le"], 44100, 1),
    ("wav-51", "wav", ["-c:a", "pcm_s16le"], 48000, 6),
    ("wav-adpcm-ms", "wav", ["-c:a", "adpcm_ms"], 22050, 2),
    ("wav-adpcm-ima", "wav", ["-c:a", "adpcm_ima_wav"], 44100, 1),
    ("wav-mulaw", "wav", ["-c:a", "pcm_mulaw"], 8000, 1),
    ("wav-alaw", "wav", ["-c:a", "pcm_alaw"], 8000, 2),
    ("wav-gsm", "wav", ["-c:a", "libgsm_ms"], 8000, 1),
    ("rf64", "wav", ["-c:a", "pcm_s16le", "-rf64", "always"], 44100, 2),
    ("w64", "w64", ["-c:a", "pcm_s16le"], 44100, 2),
    ("flac", "flac", ["-c:a", "flac"], 44100, 2),
    ("flac-hires", "flac", ["-c:a", "flac", "-sample_fmt", "s32"], 96000, 6),
    ("vorbis", "ogg", ["-c:a", "libvorbis", "-q:a", "2"], 44100, 2),
    ("vorbis-mono", "ogg", ["-c:a", "libvorbis"], 22050, 1),
    ("opus", "opus", ["-c:a", "libopus", "-b:a", "64k"], 48000, 2),
    ("opus-mono", "opus", ["-c:a", "libopus", "-b:a", "16k"], 16000, 1),
    ("speex", "spx", ["-c:a", "libspeex"], 16000, 1),
    ("aac", "m4a", ["-c:a", "aac", "-b:a", "96k"], 44100, 2),
    ("alac", "m4a", ["-c:a", "alac"], 44100, 2),
    ("adts", "aac", ["-c:a", "aac", "-f", "adts"], 48000, 2),
    ("ac3", "ac3", ["-c:a", "ac3"], 48000, 2),
    ("eac3", "eac3", ["-c:a", "eac3"], 48000, 6),
    ("dts", "dts", ["-c:a", "dca", "-strict", "-2"], 48000, 2),
    ("aiff", "aiff", ["-c:a", "pcm_s16be"], 44100, 2),
    ("aiff-s24", "aif", ["-c:a", "pcm_s24be"], 48000, 1),
    ("wavpack", "wv", ["-c:a", "wavpack"], 44100, 2),
    ("caf", "caf", ["-c:a", "pcm_s16le"], 44100, 2),
    ("caf-alac", "caf", ["-c:a", "alac"], 48000, 2),
    ("au", "au", ["-c:a", "pcm_s16be"], 22050, 1),
    ("au-mulaw", "au", ["-c:a", "pcm_mulaw"], 8000, 1),
    ("mka-vorbis", "mka", ["-c:a", "libvorbis"], 44100, 2),
    ("mka-flac", "mka", ["-c:a", "flac"], 48000, 2),
    ("webm-opus", "webm", ["-c:a", "libopus"], 48000, 2),
    ("tta", "tta", ["-c:a", "tta"], 44100, 2),
    ("ts-mp2", "ts", ["-c:a", "mp2"], 48000, 2),
    ("nut", "nut", ["-c:a", "pcm_s16le"], 44100, 2),
    ("voc", "voc", ["-c:a", "pcm_u8"], 11025, 1),
]

# Files with pictures or video beside the audio, and one without audio at all.
PICTURE = "color=c=0x336699:s=32x32:d=0.2"


def tone_source(rng, rate, channels, seconds):
    exprs = []
    for c in range(channels):
        f = rng.randrange(110, 3000)
        a = rng.choice([0.1, 0.3, 0.6, 0.95])
        e = f"{a}*sin(2*PI*{f}*t)"
        if rng.random() < 0.3:
            e = f"{a}*sin(2*PI*({f}+{rng.randrange(50, 800)}*t)*t)"
        if rng.random() < 0.2:
            e += f"+0.05*(random({c})*2-1)"
        exprs.append(e)
    return f"aevalsrc=exprs={'|'.join(exprs)}:s={rate}:d={seconds:.3f}"


def ffmpeg(binary, args, out):
    cmd = [binary, "-nostdin", "-y", "-loglevel", "error"] + args + [
        "-fflags", "+bitexact", "-flags:a", "+bitexact", out]
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}\n{result.stderr}")


def make_valid(binary, rng, work, name, ext, args, rate, channels):
    seconds = round(rng.uniform(0.2, 1.2), 3)
    out = os.path.join(work, f"v-{name}.{ext}")
    ffmpeg(binary, ["-f", "lavfi", "-i", tone_source(rng, rate, channels, seconds),
                    "-map_metadata", "-1"] + args, out)
    return out


def make_pictured(binary, rng, work):
    made = []
    src = tone_source(rng, 44100, 2, 0.6)
    out = os.path.join(work, "v-mp3-cover.mp3")
    ffmpeg(binary, ["-f", "lavfi", "-i", src, "-f", "lavfi", "-i", PICTURE, "-frames:v", "1",
                    "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "png",
                    "-disposition:v", "attached_pic", "-id3v2_version", "3"], out)
    made.append(out)
    out = os.path.join(work, "v-mp4-video.mp4")
    ffmpeg(binary, ["-f", "lavfi", "-i", src, "-f", "lavfi", "-i", PICTURE,
                    "-c:a", "aac", "-c:v", "mpeg4", "-shortest"], out)
    made.append(out)
    out = os.path.join(work, "h-mp4-no-audio.mp3")
    ffmpeg(binary, ["-f", "lavfi", "-i", PICTURE, "-c:v", "mpeg4", "-f", "mp4"], out)
    made.append(out)
    return made


# ---------------------------------------------------------------- hostile seeds

def wav_bytes(rate, channels, bits, data, tag=1, block_align=None, byte_rate=None,
              data_size=None, riff_size=None, fmt_size=None, fmt_extra=b""):
    if block_align is None:
        block_align = (channels * bits // 8) & 0xFFFF
    if byte_rate is None:
        byte_rate = (rate * block_align) & 0xFFFFFFFF
    fmt = struct.pack("<HHIIHH", tag & 0xFFFF, channels & 0xFFFF, rate & 0xFFFFFFFF,
                      byte_rate, block_align, bits & 0xFFFF) + fmt_extra
    if fmt_size is None:
        fmt_size = len(fmt)
    if data_size is None:
        data_size = len(data)
    body = b"WAVE" + b"fmt " + struct.pack("<I", fmt_size & 0xFFFFFFFF) + fmt
    body += b"data" + struct.pack("<I", data_size & 0xFFFFFFFF) + data
    if riff_size is None:
        riff_size = len(body)
    return b"RIFF" + struct.pack("<I", riff_size & 0xFFFFFFFF) + body


def pcm16(rng, frames, channels):
    f = rng.randrange(200, 2000)
    out = bytearray()
    phase = 0.0
    import math
    for i in range(frames):
        v = int(12000 * math.sin(phase))
        phase += 2 * math.pi * f / 44100
        out += struct.pack("<h", v) * channels
    return bytes(out)


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


_OGG_TABLE = None


def ogg_crc(data):
    global _OGG_TABLE
    if _OGG_TABLE is None:
        _OGG_TABLE = []
        for i in range(256):
            r = i << 24
            for _ in range(8):
                r = ((r << 1) ^ 0x04C11DB7) if r & 0x80000000 else (r << 1)
            _OGG_TABLE.append(r & 0xFFFFFFFF)
    crc = 0
    for b in data:
        crc = ((crc << 8) ^ _OGG_TABLE[((crc >> 24) ^ b) & 0xFF]) & 0xFFFFFFFF
    return crc


def ogg_pages(data):
    pos = 0
    while True:
        pos = data.find(b"OggS", pos)
        if pos < 0 or pos + 27 > len(data):
            return
        nseg = data[pos + 26]
        size = 27 + nseg + sum(data[pos + 27:pos + 27 + nseg])
        yield pos, size
        pos += size


def ogg_patch_granule(data, value, last_only):
    """Sets the granule position of pages and fixes their checksums, so that
    the damage passes the page check and reaches the demuxer's arithmetic."""
    b = bytearray(data)
    pages = list(ogg_pages(b))
    for pos, size in (pages[-1:] if last_only else pages[2:]):
        struct.pack_into("<q", b, pos + 6, value)
        struct.pack_into("<I", b, pos + 22, 0)
        struct.pack_into("<I", b, pos + 22, ogg_crc(b[pos:pos + size]))
    return bytes(b)


def patch_after(data, tag, offset, fmt, *values):
    b = bytearray(data)
    at = b.find(tag)
    if at >= 0 and at + offset + struct.calcsize(fmt) <= len(b):
        struct.pack_into(fmt, b, at + offset, *values)
    return bytes(b)


def flac_streaminfo(data, rate=None, total=None):
    """Rewrites fields of STREAMINFO: 20 bits of rate, 3 of channels, 5 of
    bits per sample and 36 of total samples, 18 bytes after the marker."""
    at = data.find(b"fLaC")
    if at < 0:
        return data
    (word,) = struct.unpack_from(">Q", data, at + 18)
    if rate is not None:
        word = (word & ~(0xFFFFF << 44)) | (rate << 44)
    if total is not None:
        word = (word & ~((1 << 36) - 1)) | total
    b = bytearray(data)
    struct.pack_into(">Q", b, at + 18, word & 0xFFFFFFFFFFFFFFFF)
    return bytes(b)


def protracker_module(rng):
    # A minimal four-channel module: 31 sample headers, one pattern, one
    # short sample. Tracker formats come in through their own libraries.
    title = b"corpus".ljust(20, b"\0")
    samples = b""
    for i in range(31):
        if i == 0:
            samples += b"tone".ljust(22, b"\0") + struct.pack(">HBBHH", 32, 0, 64, 0, 32)
        else:
            samples += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    order = bytes([0] * 128)
    pattern = bytearray(64 * 4 * 4)
    for row in range(0, 64, 4):
        note = (0x1 << 28) | (214 << 16) | (0 << 12)
        struct.pack_into(">I", pattern, row * 16, note | (rng.randrange(0, 256)))
    sample = bytes((rng.randrange(-100, 100) & 0xFF) for _ in range(64))
    return title + samples + bytes([1, 127]) + order + b"M.K." + bytes(pattern) + sample


def hostile_seeds(rng, valid):
    """name -> bytes. valid maps the valid seeds' names to their bytes."""
    h = {}
    pcm = pcm16(rng, 22050, 2)
    mp3 = valid["v-mp3-cbr.mp3"]

    h["h-empty.mp3"] = b""
    h["h-one-byte.mp3"] = b"\xff"
    h["h-id3-only.mp3"] = b"ID3\x03\x00\x00" + syncsafe(0x0FFFFFFF) + b"\0" * 64
    h["h-id3-claims-256m.mp3"] = b"ID3\x04\x00\x00" + syncsafe(0x0FFFFFFF) + mp3

    for rate in (14986308, 1, 0, 3, 2147483647, 4294967295, 384000):
        h[f"h-wav-rate-{rate}.wav"] = wav_bytes(rate, 2, 16, pcm)
    for ch in (0, 64, 255, 65535):
        h[f"h-wav-channels-{ch}.wav"] = wav_bytes(44100, ch, 16, pcm)
    for bits in (0, 13, 64, 65535):
        h[f"h-wav-bits-{bits}.wav"] = wav_bytes(44100, 2, bits, pcm)
    h["h-wav-blockalign-0.wav"] = wav_bytes(44100, 2, 16, pcm, block_align=0)
    h["h-wav-blockalign-65535.wav"] = wav_bytes(44100, 2, 16, pcm, block_align=65535)
    h["h-wav-claims-4g.wav"] = wav_bytes(44100, 2, 16, pcm[:4000], data_size=0xFFFFFFFF,
                                         riff_size=0xFFFFFFFF)
    h["h-wav-fmt-size-huge.wav"] = wav_bytes(44100, 2, 16, pcm, fmt_size=0xFFFFFFF0)
    h["h-wav-fmt-size-odd.wav"] = wav_bytes(44100, 2, 16, pcm, fmt_size=15)
    loop_chunk = b"LIST" + struct.pack("<I", 0xFFFFFFF8)
    h["h-wav-chunk-wraps.wav"] = (b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + loop_chunk
                                  + wav_bytes(44100, 2, 16, pcm)[12:])
    floats = b"".join(struct.pack("<f", v) for v in
                      [float("nan"), float("inf"), float("-inf"), 1e30, -1e30, 0.5] * 4000)
    h["h-wav-float-nan.wav"] = wav_bytes(44100, 2, 32, floats, tag=3)
    ext = struct.pack("<HHI", 22, 16, 0xFFFFFFFF) + bytes(range(16))
    h["h-wav-extensible-bogus.wav"] = wav_bytes(48000, 8, 16, pcm, tag=0xFFFE, fmt_extra=ext)
    h["h-wav-adpcm-align-1.wav"] = wav_bytes(22050, 2, 4, pcm, tag=2, block_align=1,
                                             fmt_extra=struct.pack("<HH", 2, 1))
    h["h-wav-tag-unknown.wav"] = wav_bytes(44100, 2, 16, pcm, tag=0x7777)

    # Streams joined with cat: a rate or channel change half-way through.
    h["h-mp3-cat-22050-48000.mp3"] = valid["v-mp3-mono.mp3"] + valid["v-mp3-vbr.mp3"]
    h["h-mp3-cat-48000-22050.mp3"] = valid["v-mp3-vbr.mp3"] + valid["v-mp3-mono.mp3"]
    h["h-mp3-cat-8000-44100.mp3"] = valid["v-mp3-8k.mp3"] + mp3
    h["h-wav-cat-rates.wav"] = valid["v-wav-u8.wav"] + valid["v-wav-s24.wav"]
    h["h-ogg-cat-vorbis-opus.ogg"] = valid["v-vorbis.ogg"] + valid["v-opus.opus"]
    h["h-adts-cat-mp3.aac"] = valid["v-adts.aac"] + mp3

    h["h-mp3-xing-frames-huge.mp3"] = patch_after(mp3, b"Xing", 8, ">I", 0xFFFFFFFF)
    h["h-mp3-info-frames-huge.mp3"] = patch_after(valid["v-mp3-mono.mp3"], b"Info", 8, ">I", 0xFFFFFFFF)
    h["h-mp3-xing-frames-0.mp3"] = patch_after(valid["v-mp3-vbr.mp3"], b"Xing", 8, ">I", 0)
    flac = valid["v-flac.flac"]
    h["h-flac-rate-0.flac"] = flac_streaminfo(flac, rate=0)
    h["h-flac-rate-max.flac"] = flac_streaminfo(flac, rate=0xFFFFF)
    h["h-flac-total-huge.flac"] = flac_streaminfo(flac, total=(1 << 36) - 1)
    h["h-flac-blocksize-0.flac"] = patch_after(flac, b"fLaC", 8, ">HH", 0, 0)
    m4a = valid["v-aac.m4a"]
    h["h-m4a-stsz-count-huge.m4a"] = patch_after(m4a, b"stsz", 12, ">I", 0xFFFFFFFF)
    h["h-m4a-stts-count-huge.m4a"] = patch_after(m4a, b"stts", 8, ">I", 0x7FFFFFFF)
    h["h-m4a-mdhd-timescale-0.m4a"] = patch_after(m4a, b"mdhd", 16, ">I", 0)
    h["h-m4a-moov-size-huge.m4a"] = patch_after(m4a, b"moov", -4, ">I", 0xFFFFFFF0)
    h["h-m4a-esds-rate-huge.m4a"] = patch_after(m4a, b"mp4a", 28, ">I", 0xFFFF0000)
    h["h-ogg-granule-huge.ogg"] = ogg_patch_granule(valid["v-vorbis.ogg"], 0x7FFFFFFFFFFFFFF0, True)
    h["h-ogg-granule-negative.ogg"] = ogg_patch_granule(valid["v-vorbis.ogg"], -5, False)
    h["h-opus-granule-huge.opus"] = ogg_patch_granule(valid["v-opus.opus"], 0x7FFFFFFFFFFF, False)
    h["h-aiff-rate-huge.aiff"] = patch_after(valid["v-aiff.aiff"], b"COMM", 16, ">H", 0x7FFF)

    # Playlists and manifests that name other things. The driver adds ones
    # that name special files beside them; these name fixed addresses.
    hls = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n{}\n#EXT-X-ENDLIST\n"
    h["h-concat-dev-zero.mp3"] = b"ffconcat version 1.0\nfile /dev/zero\n"
    h["h-concat-file-proto.mp3"] = b"ffconcat version 1.0\nfile file:/dev/zero\n"
    h["h-concat-http.mp3"] = b"ffconcat version 1.0\nfile http://127.0.0.1:9/a.mp3\n"
    h["h-concat-self.mp3"] = b"ffconcat version 1.0\nfile h-concat-self.mp3\nfile h-concat-self.mp3\n"
    for name, target in (("dev-zero", "/dev/zero"), ("file-dev-zero", "file:/dev/zero"),
                         ("http", "http://127.0.0.1:9/a.mp3"), ("kmsg", "/proc/kmsg"),
                         ("urandom", "/dev/urandom"), ("tcp", "tcp://127.0.0.1:9"),
                         ("udp", "udp://127.0.0.1:9"), ("self", "h-hls-self.mp3"),
                         ("data", "data:audio/mpeg;base64,//uQZAAAAAAAAAAAAAAAAAAAAAAA")):
        h[f"h-hls-{name}.mp3"] = hls.format(target).encode()
    h["h-hls-key-dev-zero.mp3"] = (
        "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-KEY:METHOD=AES-128,URI=\"/dev/zero\"\n"
        "#EXTINF:10,\nv-adts.aac\n#EXT-X-ENDLIST\n").encode()
    h["h-hls-variant-http.mp3"] = (
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nhttp://127.0.0.1:9/v.m3u8\n").encode()
    h["h-hls-live.mp3"] = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nv-adts.aac\n".encode()
    h["h-dash-http.mp3"] = (
        '<?xml version="1.0"?>\n<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" '
        'mediaPresentationDuration="PT10S" minBufferTime="PT1S" '
        'profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">\n'
        '<BaseURL>http://127.0.0.1:9/</BaseURL><Period><AdaptationSet mimeType="audio/mp4">'
        '<Representation id="a" bandwidth="1" codecs="mp4a.40.2"><BaseURL>a.m4a</BaseURL>'
        '</Representation></AdaptationSet></Period></MPD>\n').encode()
    h["h-dash-dev-zero.mp3"] = h["h-dash-http.mp3"].replace(b"http://127.0.0.1:9/", b"file:///dev/")\
        .replace(b"a.m4a", b"zero")
    h["h-sdp-udp.mp3"] = (b"v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=corpus\r\nc=IN IP4 127.0.0.1\r\n"
                          b"t=0 0\r\nm=audio 5004 RTP/AVP 14\r\n")
    h["h-imf-cpl.mp3"] = (
        '<?xml version="1.0"?>\n<CompositionPlaylist xmlns="http://www.smpte-ra.org/schemas/2067-3/2016">'
        '<Id>urn:uuid:00000000-0000-0000-0000-000000000001</Id><EditRate>48000 1</EditRate>'
        '<SegmentList><Segment><Id>urn:uuid:00000000-0000-0000-0000-000000000002</Id><SequenceList>'
        '<MainAudioSequence xmlns="http://www.smpte-ra.org/schemas/2067-2/2016"><Id>urn:uuid:'
        '00000000-0000-0000-0000-000000000003</Id><TrackId>urn:uuid:00000000-0000-0000-0000-000000000004'
        '</TrackId><ResourceList><Resource><EditRate>48000 1</EditRate><IntrinsicDuration>480000'
        '</IntrinsicDuration><TrackFileId>urn:uuid:00000000-0000-0000-0000-000000000005</TrackFileId>'
        '</Resource></ResourceList></MainAudioSequence></SequenceList></Segment></SegmentList>'
        '</CompositionPlaylist>\n').encode()
    h["h-ffmetadata.mp3"] = b";FFMETADATA1\ntitle=corpus\n[CHAPTER]\nTIMEBASE=1/1\nSTART=0\nEND=99999999999\n"
    h["h-subtitles.mp3"] = b"1\n00:00:00,000 --> 00:00:01,000\nnot audio\n\n"
    h["h-protracker.mp3"] = protracker_module(rng)

    for name in ("v-mp3-cbr.mp3", "v-wav-s16.wav", "v-flac.flac", "v-aac.m4a", "v-vorbis.ogg"):
        for n in (4, 16, 64, 300):
            stem, ext = name[2:].rsplit(".", 1)
            h[f"h-cut-{stem}-{n}.{ext}"] = valid[name][:n]
    for magic in (b"ID3\x04\x00", b"\xff\xfb\x90\x64", b"RIFF\xff\xff\xff\xffWAVEfmt ", b"fLaC",
                  b"OggS\x00\x02", b"\x1a\x45\xdf\xa3", b"\x00\x00\x00\x20ftypM4A ", b"FORM\x7f\xff\xff\xffAIFF",
                  b"caff\x00\x01\x00\x00", b"wvpk", b"\x0b\x77", b"MAC ", b"TTA1", b".snd"):
        size = rng.choice([100, 4096, 65536])
        body = bytes(rng.getrandbits(8) for _ in range(size))
        h["h-noise-" + magic[:4].hex() + ".mp3"] = magic + body
    return h


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=4 * (os.cpu_count() or 2))
    parser.add_argument("--ffmpeg", default=shutil.which("ffmpeg") or "ffmpeg")
    opts = parser.parse_args()

    out = os.path.abspath(opts.out)
    if os.path.isdir(out) and os.listdir(out) and not os.path.exists(os.path.join(out, MARKER)):
        sys.exit(f"{out} exists and is not a corpus folder; not touching it")
    parent = os.path.dirname(out)
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".corpus-", dir=parent)
    try:
        rng = random.Random(opts.seed)
        # Every job gets its own generator, drawn in a fixed order, so that the
        # files do not depend on which job finishes first.
        jobs = [(random.Random(rng.getrandbits(64)), entry) for entry in VALID]
        pictured_rng = random.Random(rng.getrandbits(64))
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
            futures = [pool.submit(make_valid, opts.ffmpeg, r, work, *entry) for r, entry in jobs]
            futures.append(pool.submit(make_pictured, opts.ffmpeg, pictured_rng, work))
            for f in futures:
                f.result()
        valid = {}
        for name in sorted(os.listdir(work)):
            if name.startswith("v-"):
                with open(os.path.join(work, name), "rb") as f:
                    valid[name] = f.read()
        for name, data in hostile_seeds(random.Random(rng.getrandbits(64)), valid).items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        names = sorted(n for n in os.listdir(work) if n[:2] in ("v-", "h-"))
        with open(os.path.join(work, "manifest.txt"), "w") as f:
            for name in names:
                path = os.path.join(work, name)
                f.write(f"{name}\t{os.path.getsize(path)}\t{sha256(path)}\n")
        open(os.path.join(work, MARKER), "w").close()
        if os.path.isdir(out):
            shutil.rmtree(out)
        os.rename(work, out)
        work = None
        print(f"corpus: {len(names)} seeds in {out}")
    finally:
        if work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
