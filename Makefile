.PHONY: all bootstrap build test run bench clean

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	@scripts/build

test: build
	@scripts/test

run: build
	@scripts/run

bench: build
	@scripts/bench

clean:
	rm -rf build
