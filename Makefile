# The two commands: `make run` and `make test`. Everything else is here to
# serve them.
.PHONY: run test deps build clean

NATIVE := build/native

# On the console, Enter runs the sample telnet door, which shows what it was
# given and waits for a key before the list comes back.
run: build
	VANTREL_SAMPLEDOOR_WAITKEY=1 ./$(NATIVE)/vantrel -T$(CURDIR)/$(NATIVE)/sampledoor

test: deps
	./scripts/test.sh

deps:
	./scripts/install-deps.sh

build:
	./scripts/install-deps.sh build
	cmake --preset native >/dev/null
	cmake --build --preset native -j$$(nproc) --target vantrel sampledoor bbshost

clean:
	rm -rf build
