// Bytes that arrive in pieces.

export type Pieces = AsyncIterator<Uint8Array>;

/** Joins what is left of the last piece to the new one. */
export function joined(rest: Uint8Array, piece: Uint8Array): Uint8Array {
  if (rest.byteLength === 0) return piece;
  const both = new Uint8Array(rest.byteLength + piece.byteLength);
  both.set(rest);
  both.set(piece, rest.byteLength);
  return both;
}

export function concatenated(pieces: Uint8Array[]): Uint8Array {
  const whole = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.byteLength, 0));
  pieces.reduce((at, piece) => (whole.set(piece, at), at + piece.byteLength), 0);
  return whole;
}
