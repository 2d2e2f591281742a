// The client's side of telnet (RFC 854, 855) for the page: takes what the
// door sends, keeps commands off the screen, and answers option requests
// as a real client does. Bytes in, screen bytes and answers out; no socket.
//
// The door offers to echo (WILL ECHO) and to suppress go-ahead and asks us
// to as well (WILL/DO SGA), and the same for binary transmission. We agree
// to those and refuse every other option. The door answers every request,
// confirmations too, so an answer is only sent when an option's state
// changes: agreeing again to what is agreed would go back and forth forever.

export const IAC = 255;
export const DONT = 254;
export const DO = 253;
export const WONT = 252;
export const WILL = 251;
export const SB = 250;
export const SE = 240;
export const BINARY = 0;
export const ECHO = 1;
export const SGA = 3;

// What we let the door do (its WILL) and what we do ourselves (its DO).
const THEIRS = new Set([BINARY, ECHO, SGA]);
const OURS = new Set([BINARY, SGA]);

const DATA = 0;
const COMMAND = 1;
const OPTION = 2;
const SUB = 3;
const SUB_IAC = 4;

export class TelnetClient {
  constructor() {
    this.state = DATA;
    this.verb = 0;
    this.theirs = new Set(); // options in force on the door's side
    this.ours = new Set(); // options in force on our side
  }

  /**
   * Feeds bytes received from the door. Returns the bytes for the screen and
   * the answers to send back, each a Uint8Array.
   */
  receive(bytes) {
    const screen = [];
    const answers = [];
    for (const b of bytes) {
      switch (this.state) {
        case DATA:
          if (b === IAC) this.state = COMMAND;
          else screen.push(b);
          break;
        case COMMAND:
          if (b === IAC) {
            screen.push(IAC);
            this.state = DATA;
          } else if (b >= WILL) {
            this.verb = b;
            this.state = OPTION;
          } else if (b === SB) {
            this.state = SUB;
          } else {
            this.state = DATA; // NOP, GA, and the rest: nothing to show
          }
          break;
        case OPTION:
          this.state = DATA;
          answers.push(...this.answer(this.verb, b));
          break;
        case SUB:
          if (b === IAC) this.state = SUB_IAC;
          break;
        case SUB_IAC:
          // IAC IAC is a data byte of the subnegotiation; IAC SE ends it.
          this.state = b === SE ? DATA : SUB;
          break;
      }
    }
    return { screen: Uint8Array.from(screen), answers: Uint8Array.from(answers) };
  }

  answer(verb, option) {
    switch (verb) {
      case WILL:
        if (this.theirs.has(option)) return [];
        if (!THEIRS.has(option)) return [IAC, DONT, option];
        this.theirs.add(option);
        return [IAC, DO, option];
      case WONT:
        if (!this.theirs.delete(option)) return [];
        return [IAC, DONT, option];
      case DO:
        if (this.ours.has(option)) return [];
        if (!OURS.has(option)) return [IAC, WONT, option];
        this.ours.add(option);
        return [IAC, WILL, option];
      case DONT:
        if (!this.ours.delete(option)) return [];
        return [IAC, WONT, option];
    }
    return [];
  }

  /**
   * Bytes typed by the caller as they go on the wire: IAC doubled, and a
   * CR not followed by LF given a NUL unless we send in binary (RFC 854).
   */
  send(bytes) {
    const out = [];
    const binary = this.ours.has(BINARY);
    bytes.forEach((b, i) => {
      out.push(b);
      if (b === IAC) out.push(IAC);
      else if (b === 13 && !binary && bytes[i + 1] !== 10) out.push(0);
    });
    return Uint8Array.from(out);
  }
}
