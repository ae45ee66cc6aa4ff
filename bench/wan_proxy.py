"""A TCP relay on 127.0.0.1 that behaves like a wide-area link to a target
port: every byte takes DELAY milliseconds each way, each direction is one
link of RATE bits per second shared by all connections, and a new connection
costs one round trip before its first byte moves. Each connection keeps at
most one round trip's worth of bytes in flight per direction, as a TCP
window sized to the link would.

    python3 wan_proxy.py TARGET_PORT DELAY_MS RATE_MBIT

Prints its own port, then relays until standard input closes."""

import asyncio
import sys

CHUNK = 64 * 1024


class Link:
    """One direction of the link: bytes leave one after another at the rate
    and arrive the delay later."""

    def __init__(self, loop, bytes_per_second, delay):
        self.loop = loop
        self.rate = bytes_per_second
        self.delay = delay
        self.free_at = 0.0

    def arrival(self, size):
        start = max(self.loop.time(), self.free_at)
        self.free_at = start + size / self.rate
        return self.free_at + self.delay


async def pump(reader, writer, link, window):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()
    room = asyncio.Semaphore(max(1, window // CHUNK))

    async def deliver():
        while True:
            at, data = await queue.get()
            wait = at - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()
            room.release()

    delivering = asyncio.create_task(deliver())
    try:
        while True:
            await room.acquire()
            data = await reader.read(CHUNK)
            if not data:
                queue.put_nowait((link.arrival(0), None))
                break
            queue.put_nowait((link.arrival(len(data)), data))
        await delivering
    finally:
        delivering.cancel()


async def relay(client_reader, client_writer, target, up, down, window):
    await asyncio.sleep(2 * up.delay)  # the handshake's round trip
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
    except OSError:
        client_writer.close()
        return
    try:
        await asyncio.gather(pump(client_reader, server_writer, up, window),
                             pump(server_reader, client_writer, down, window))
    except (ConnectionError, OSError, asyncio.CancelledError):
        pass  # a reset, or the relay shutting down
    finally:
        for w in (server_writer, client_writer):
            w.close()


async def main():
    target, delay_ms, rate_mbit = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
    loop = asyncio.get_running_loop()
    delay = delay_ms / 1000.0
    rate = rate_mbit * 1e6 / 8
    up, down = Link(loop, rate, delay), Link(loop, rate, delay)
    window = max(CHUNK, int(rate * 2 * delay))
    server = await asyncio.start_server(lambda r, w: relay(r, w, target, up, down, window), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
