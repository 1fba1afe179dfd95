"""The cleaning of brenvix for programs that hold their own channel.

Two kinds of instance, each fed a device's byte stream in pieces cut
anywhere (the reads of an ssh channel, say):

- Cleaner: removes the fixed table of VT100 screen-control sequences and
  returns the settled bytes; the pieces joined are exactly clean() of the
  whole stream, however it was cut.
- Terminal: reads the stream as a terminal of rows x cols does and returns
  the lines a person would read there; settle() gives the current line (a
  prompt) once the device is quiet, answers() what to send back.

Both take bytes, bytearray, memoryview or any C-contiguous buffer; errors
of use raise brenvix.Error (a ValueError).
"""
from ._brenvix import Cleaner, Error, Terminal, __version__, clean

__all__ = ["Cleaner", "Terminal", "Error", "clean", "__version__"]
