// The player's waveform: 140 bar heights from the peaks of the file's first channel.
//
// A long file must neither freeze the page nor fill its memory (an hour of 44.1 kHz audio
// decoded to floats is over 600 MB), and the bars should follow a click at once, while merely
// moving the bytes of ten minutes of WAV through the web view takes longer than that, and each
// request costs a round through the web view's network process. So a WAV file's PCM samples
// are read straight from its bytes: a short file whole as it arrives, a long one in a window
// across each border of two buckets. A long MP3 file, whose frames stand alone, gives a few
// frames from the middle of each bucket to the browser's decoder as one short stream. The
// windows of a long file come in one request for all their byte ranges. Other formats are
// decoded whole, at a low sample rate.

export { barCount, fallbackHeights } from "./bars";
export { waveformOf } from "./fetch";
