#!/usr/bin/env python3
"""A TCP proxy on loopback that makes a local server look far away and slow.

    proxy.py --target PORT [--rtt-ms 20] [--rate BYTES_PER_S] [--port-file FILE]

Every byte is held for half the round trip in each direction. A new connection
also pays the round trip of its TCP handshake: what the client sends is held
until a full round trip after the connection was accepted (plus the half round
trip of the way there), so a cold request costs two round trips, and one over
TLS 1.3 three, as on a real network. With --rate, what the server sends is
paced per connection at that many bytes a second, smoothly from the first
byte: no burst, unlike a server's own rate limit that grants each new request
one. Listens on a free loopback port and writes its number to --port-file.
"""
import argparse
import asyncio
import socket
import time

CHUNK = 64 * 1024
# Bytes held in the proxy per direction before it stops reading: enough for the
# delay at the paced rates, small enough that the sender feels the pacing.
QUEUE_CHUNKS = 64


async def pump(reader, writer, delay, rate, not_before):
    """Copies reader to writer, each chunk delayed by `delay` seconds and not
    delivered before `not_before`; paced to `rate` bytes a second if set."""
    queue = asyncio.Queue(QUEUE_CHUNKS)
    loop = asyncio.get_running_loop()

    async def read_side():
        while True:
            data = await reader.read(CHUNK)
            if not data:
                await queue.put(None)
                return
            await queue.put((max(loop.time() + delay, not_before), data))

    async def write_side():
        next_send = 0.0
        while True:
            item = await queue.get()
            if item is None:
                break
            due, data = item
            if rate:
                # Pieces small enough that the pacing stays smooth.
                step = max(1024, int(rate / 200))
                for i in range(0, len(data), step):
                    piece = data[i:i + step]
                    at = max(due, next_send)
                    wait = at - loop.time()
                    if wait > 0:
                        await asyncio.sleep(wait)
                    writer.write(piece)
                    await writer.drain()
                    next_send = max(at, next_send) + len(piece) / rate
            else:
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(data)
                await writer.drain()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass

    reading = asyncio.ensure_future(read_side())
    try:
        await write_side()
    finally:
        reading.cancel()


async def handle(client_reader, client_writer, args):
    loop = asyncio.get_running_loop()
    accepted = loop.time()
    half = args.rtt_ms / 2000.0
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", args.target)
    except OSError:
        client_writer.close()
        return
    for w in (client_writer, server_writer):
        w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    up = pump(client_reader, server_writer, half, 0, accepted + 2 * half + half)
    down = pump(server_reader, client_writer, half, args.rate, 0.0)
    try:
        await asyncio.gather(up, down)
    except (ConnectionError, OSError):
        pass
    finally:
        for w in (client_writer, server_writer):
            try:
                w.close()
            except OSError:
                pass


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", type=int, required=True)
    parser.add_argument("--rtt-ms", type=float, default=20.0)
    parser.add_argument("--rate", type=float, default=0.0)
    parser.add_argument("--port-file", default="")
    parser.add_argument("--lifetime", type=float, default=3600.0,
                        help="ends by itself after this many seconds")
    args = parser.parse_args()
    server = await asyncio.start_server(lambda r, w: handle(r, w, args), "127.0.0.1", 0)
    port = server.sockets[0].getsockname()[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write(str(port))
        import os
        os.replace(args.port_file + ".tmp", args.port_file)
    else:
        print(port, flush=True)
    async with server:
        await asyncio.sleep(args.lifetime)


if __name__ == "__main__":
    asyncio.run(main())
