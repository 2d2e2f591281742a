# The two commands: `make run` and `make test`. Everything else is here to
# serve them.
.PHONY: run test deps build clean

run: deps build
	./build/native/vantrel

test: deps
	./scripts/test.sh

deps:
	./scripts/install-deps.sh

build:
	cmake --preset native >/dev/null
	cmake --build --preset native -j$$(nproc) --target vantrel

clean:
	rm -rf build
