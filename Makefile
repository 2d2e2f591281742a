# The two commands: `make run` and `make test`. Everything else is here to
# serve them.
.PHONY: run test fuzz deps build bench bench-web clean web dist dist-check

NATIVE := build/native

# On the console, Enter runs the companion telnet door: the first row calls
# a BBS host on 127.0.0.1:2324 that serves the door with the sample list
# (scripts/run.sh starts and stops it).
run: build
	./scripts/run.sh

test: deps
	./scripts/test.sh

# The door in a browser: two BBS hosts on loopback, the page on
# http://127.0.0.1:8023/ (WEB_PORT=...). Enter runs the companion telnet
# door.
web: build
	./scripts/web-deps.sh
	node web/build.mjs build/web
	./scripts/web-demo.sh

# Each fuzz target for FUZZ_SECONDS (make fuzz FUZZ_SECONDS=600).
FUZZ_SECONDS ?= 60
fuzz: deps
	./fuzz/run.sh $(FUZZ_SECONDS)

deps:
	./scripts/install-deps.sh

build:
	./scripts/install-deps.sh build
	cmake --preset native >/dev/null
	cmake --build --preset native -j$$(nproc) --target vantrel sampledoor bbshost telnetdoor

# The benchmark table: the door's figures beside baselines taken in the
# same run. BENCHMARKS.md explains each figure.
bench:
	./scripts/install-deps.sh bench
	cmake --preset native >/dev/null
	cmake --build --preset native -j$$(nproc) --target vantrel_bench telnetdoor_bench
	./$(NATIVE)/vantrel_bench
	./$(NATIVE)/telnetdoor_bench

# The browser's figure: a key pressed in the page to the door's redrawn
# screen, beside a WebSocket echo in the same browser.
bench-web: build
	./scripts/web-deps.sh
	node web/bench/keys.mjs

# The release archives in dist/: vantrel-<version>-<platform>.tar.gz or
# .zip for linux-x86_64, linux-aarch64, linux-armhf, win32 and win64, and
# SHA256SUMS. dist-check builds them twice and compares the sums.
dist:
	./scripts/install-deps.sh dist
	./scripts/dist.sh

dist-check:
	./scripts/install-deps.sh dist
	./scripts/dist-check.sh

clean:
	rm -rf build dist
