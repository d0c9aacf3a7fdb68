#!/usr/bin/env python3
"""Compares two renderings of the same two files played back to back.

Usage: compare_boundary.py REFERENCE.wav OURS.wav BOUNDARY_FRAME

Both are 16-bit PCM WAV streams as the engine's "pcm" output writes them
(the size fields of a stream written into a pipe are not trusted: the data
runs to the end of the file). Around the boundary between the two files, OURS
must hold no longer run of silence than REFERENCE and the same samples; it
must be one stream (an output opened again writes a second header) of the
same length. Exits 0 when it does, 1 with the reason otherwise.
"""
import array
import struct
import sys

WINDOW_SECONDS = 0.25
SILENT = 2  # sample values this close to zero count as silence


def read_stream(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV stream")
    pos = 12
    channels = rate = bits = None
    while pos + 8 <= len(data):
        chunk, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if chunk == b"fmt ":
            _, channels, rate, _, _, bits = struct.unpack("<HHIIHH", data[pos + 8:pos + 24])
        if chunk == b"data":
            body = data[pos + 8:]
            break
        pos += 8 + size + (size & 1)
    else:
        raise SystemExit(f"{path}: no data chunk")
    if bits != 16:
        raise SystemExit(f"{path}: {bits}-bit samples, expected 16")
    samples = array.array("h")
    samples.frombytes(body[:len(body) - len(body) % (2 * channels)])
    return data.count(b"RIFF"), channels, rate, samples


def longest_silence(samples, channels, first, last):
    longest = run = 0
    for frame in range(max(first, 0), min(last, len(samples) // channels)):
        values = samples[frame * channels:(frame + 1) * channels]
        run = run + 1 if all(abs(v) <= SILENT for v in values) else 0
        longest = max(longest, run)
    return longest


def main():
    reference, ours, boundary = sys.argv[1], sys.argv[2], int(sys.argv[3])
    ref_headers, ref_channels, ref_rate, ref = read_stream(reference)
    our_headers, our_channels, our_rate, our = read_stream(ours)
    faults = []
    if our_headers != 1:
        faults.append(f"ours holds {our_headers} streams: the output was opened again between the files")
    if (our_channels, our_rate) != (ref_channels, ref_rate):
        faults.append(f"format {our_channels} ch / {our_rate} Hz, reference {ref_channels} ch / {ref_rate} Hz")
    ref_frames, our_frames = len(ref) // ref_channels, len(our) // our_channels
    if our_frames != ref_frames:
        faults.append(f"{our_frames} frames, reference {ref_frames}")
    half = int(WINDOW_SECONDS * ref_rate)
    first, last = boundary - half, boundary + half
    ref_silence = longest_silence(ref, ref_channels, first, last)
    our_silence = longest_silence(our, our_channels, first, last)
    if our_silence > ref_silence:
        faults.append(f"{our_silence} silent frames at the boundary, reference {ref_silence}")
    c = ref_channels
    lo, hi = max(first, 0) * c, min(last, ref_frames, our_frames) * c
    difference = max((abs(a - b) for a, b in zip(ref[lo:hi], our[lo:hi])), default=0)
    if difference > 1:
        faults.append(f"samples around the boundary differ by up to {difference}")
    print(f"reference: {ref_frames} frames, longest silence at the boundary {ref_silence}; "
          f"ours: {our_frames} frames, {our_headers} stream(s), longest silence {our_silence}; "
          f"largest difference {difference}")
    for fault in faults:
        print("FAULT:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
