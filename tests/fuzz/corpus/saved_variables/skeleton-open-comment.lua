TavroDB = {
}
QuelmDB = {}
--[[ note 